#include <memory>

#include <QApplication>

#include "cipher/block_cipher.h"
#include "shell/main_window.h"

int main(int argc, char* argv[])
{
    // The one cipher object lives from before the window until the process exits.
    const auto cipher = std::make_unique<corvane::BlockCipher>();
    QApplication app(argc, argv);
    corvane::MainWindow window;
    window.show();
    return app.exec();
}
