#include <memory>

#include <QApplication>

#include "cipher/block_cipher.h"
#include "platform/qt_desktop.h"
#include "shell/main_window.h"

int main(int, char* argv[])
{
    // The one cipher object exists before the window and is released once, after the message
    // loop and the application have ended.
    const auto cipher = std::make_unique<corvane::BlockCipher>();

    // The program reads no command line: Qt sees the program name only.
    int qtArgumentCount = 1;
    QApplication app(qtArgumentCount, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationName(QStringLiteral("corvane"));
    corvane::loadQtChineseTranslation();

    corvane::QtDesktop desktop;
    corvane::MainWindow window(desktop, *cipher);
    window.show();
    app.exec();
    return 0;
}
