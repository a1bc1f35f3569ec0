/*
 * Starts the batch-encryption window. It answers help and version options before any display is
 * needed, then sets up temporary-file removal on fatal signals and memory reuse, opens the window
 * system with the Chinese translation and locale, picks the batch tool's folder, and runs
 * BatchMainWindow until the event loop ends.
 */
#include <QApplication>
#include <QDir>

#include "batch/batch_home.h"
#include "batch/batch_main_window.h"
#include "common/exit_signals.h"
#include "common/memory_use.h"
#include "platform/qt_desktop.h"
#include "platform/qt_paths.h"
#include "platform/startup_arguments.h"
#include "platform/window_system.h"

#ifndef CORVANE_VERSION
// Builds that pass no version report "0" for --version.
#define CORVANE_VERSION "0"
#endif

namespace {

constexpr corvane::ProgramDescription kProgram{
    "vanfold", CORVANE_VERSION,
    "vanfold\n"
    "打开批量加密的窗口：把一个文件夹中的每个文件加密到另一个文件夹，或解密回来。\n\n"
    "  -h, --help     显示这段说明\n"
    "  --version      显示版本\n\n"
    "在终端或脚本中批量加密和解密请用 corvane-cli batch。",
    false, true};

} // namespace

int main(int argc, char* argv[])
{
    // Answered before anything needs a display.
    if (const corvane::StartupArguments arguments =
            corvane::readStartupArguments(argc, argv, kProgram);
        arguments.exitCode)
        return *arguments.exitCode;
    corvane::removeTemporaryFilesOnFatalSignals();
    corvane::keepFreedMemoryForReuse();

    const auto app = corvane::openWindowSystem(argc, argv, "vanfold",
                                               "在终端中批量加密和解密请用 corvane-cli batch");
    corvane::loadQtChineseTranslation();
    corvane::useChineseLocale();
    corvane::QtDesktop desktop;
    // Beside the program file when it may write there, else in the user's home (installed).
    const corvane::BatchHome home =
        corvane::batchHome(corvane::toFsPath(QCoreApplication::applicationDirPath()),
                           corvane::toFsPath(QDir::homePath()));
    // The folder passes through QFile::decodeName, so a path in the local 8-bit encoding reaches
    // the window as the same QString; home.perUser tells the window whether it is using the home
    // folder.
    corvane::BatchMainWindow window(
        desktop, QFile::decodeName(QByteArray::fromStdString(home.folder.string())), nullptr,
        home.perUser);
    window.show();
    QApplication::exec();
    // The event loop's return value is dropped: the program returns 0 whenever the window closes.
    return 0;
}
