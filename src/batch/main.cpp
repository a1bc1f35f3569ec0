#include <QApplication>

#include "batch/batch_main_window.h"
#include "platform/qt_desktop.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    corvane::loadQtChineseTranslation();
    corvane::QtDesktop desktop;
    corvane::BatchMainWindow window(desktop, QCoreApplication::applicationDirPath());
    window.show();
    app.exec();
    return 0;
}
