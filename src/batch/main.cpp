#include <QApplication>
#include <QDir>

#include "batch/batch_home.h"
#include "batch/batch_main_window.h"
#include "platform/qt_desktop.h"
#include "platform/qt_paths.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    corvane::loadQtChineseTranslation();
    corvane::useChineseLocale();
    corvane::QtDesktop desktop;
    // Beside the program file when it may write there, else in the user's home (installed).
    const corvane::BatchHome home =
        corvane::batchHome(corvane::toFsPath(QCoreApplication::applicationDirPath()),
                           corvane::toFsPath(QDir::homePath()));
    corvane::BatchMainWindow window(
        desktop, QFile::decodeName(QByteArray::fromStdString(home.folder.string())), nullptr,
        home.perUser);
    window.show();
    app.exec();
    return 0;
}
