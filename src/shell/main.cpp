#include <memory>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "cipher/block_cipher.h"
#include "platform/qt_desktop.h"
#include "shell/main_window.h"

int main(int argc, char* argv[])
{
    // The one cipher object exists before the window and is released once, after the message
    // loop and the application have ended.
    const auto cipher = std::make_unique<corvane::BlockCipher>();

    // Qt sees the program name only: the one argument is a file to open (a desktop's "Open
    // with"), never an option of Qt's.
    int qtArgumentCount = 1;
    QApplication app(qtArgumentCount, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("corvane"));
    corvane::loadQtChineseTranslation();
    corvane::useChineseLocale();

    corvane::QtDesktop desktop;
    corvane::MainWindow window(desktop, *cipher);
    window.show();
    if (argc > 1) {
        // Taken once the window shows, as a drop would be, so that its notices have a parent.
        const QString file = QFileInfo(QFile::decodeName(argv[1])).absoluteFilePath();
        QTimer::singleShot(0, &window, [&window, file] { window.openFile(file); });
    }
    app.exec();
    return 0;
}
