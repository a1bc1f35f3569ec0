#include <memory>

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "cipher/block_cipher.h"
#include "common/exit_signals.h"
#include "common/memory_use.h"
#include "platform/qt_desktop.h"
#include "platform/qt_paths.h"
#include "platform/startup_arguments.h"
#include "platform/window_system.h"
#include "shell/main_window.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace {

constexpr corvane::ProgramDescription kProgram{
    "corvane", CORVANE_VERSION,
    "corvane [--] [文件或文件夹...]\n"
    "打开文件加密、邮件加密、文件夹加密和公钥生成的窗口。\n"
    "给出文件时在文件加密页选定它；给出文件夹时在文件夹加密页（标准模式）把它填作输入文件夹，\n"
    "输出文件夹留空。一次只处理一个：给出几个时取第一个，状态栏会说明。\n"
    "以 - 开头的名字写在 -- 之后。\n\n"
    "  -h, --help     显示这段说明\n"
    "  --version      显示版本\n\n"
    "在终端或脚本中加密和解密请用 corvane-cli。",
    true};

} // namespace

int main(int argc, char* argv[])
{
    // Answered before anything needs a display.
    const corvane::StartupArguments arguments = corvane::readStartupArguments(argc, argv, kProgram);
    if (arguments.exitCode)
        return *arguments.exitCode;
    corvane::removeTemporaryFilesOnFatalSignals();
    corvane::keepFreedMemoryForReuse();

    // The one cipher object exists before the window and is released once, after the message
    // loop and the application have ended.
    const auto cipher = std::make_unique<corvane::BlockCipher>();

    // Qt sees the program name only: the arguments are files or folders to open (a desktop's
    // "Open with", a file manager's action), never options of Qt's.
    int qtArgumentCount = 1;
    const auto app = corvane::openWindowSystem(qtArgumentCount, argv, "corvane",
                                               "在终端中加密和解密请用 corvane-cli");
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("corvane"));
    corvane::loadQtChineseTranslation();
    corvane::useChineseLocale();

    corvane::QtDesktop desktop;
    corvane::MainWindow window(desktop, *cipher);
    window.show();
    if (!arguments.files.empty()) {
        // Taken once the window shows, as a drop would be, so that its notices have a parent.
        const QStringList paths = corvane::commandLinePaths(arguments.files);
        QTimer::singleShot(0, &window, [&window, paths] { window.openPaths(paths); });
    }
    QApplication::exec();
    return 0;
}
