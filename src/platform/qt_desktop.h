#pragma once

#include "platform/desktop.h"

namespace corvane {

// The Desktop of the real programs: Qt's dialogs, message boxes, clipboard and shell services.
class QtDesktop final : public Desktop
{
public:
    bool showFileDialog(QWidget* parent, CommonFileDialog& dialog) override;
    QString browseForFolder(QWidget* parent, const QString& title) override;
    MessageAnswer showMessage(QWidget* parent, const QString& text, const QString& title,
                              MessageIcon icon, MessageButtons buttons) override;
    void setClipboardText(const QString& text) override;
    void openAddress(const QUrl& address) override;
    void openPath(const QString& path) override;
    bool startProgram(const QString& program) override;
    QString programDirectory() override;
    QString programSearchPath() override;
    QString specialFolder(SpecialFolder kind) override;
    QString resolveShortcut(const QString& path) override;
    void pause(int milliseconds) override;
};

// Loads Qt's own Chinese translation (file dialogs, the overwrite question, standard buttons
// such as OK and Cancel) into the running application, whatever the user's locale, so that
// Qt's dialogs speak the programs' language. False when the translation is not installed.
bool loadQtChineseTranslation();

// Makes Chinese the default locale of the running application, whatever the user's locale
// (C or C.UTF-8 included): the numbers, sizes, dates and file types that Qt's widgets and our
// dialogs show are then formatted in the programs' language.
void useChineseLocale();

// Reads a shortcut file and returns its local target when that file exists, else an empty
// text. Shared by QtDesktop and the tests' fake, so both resolve shortcuts the same way.
QString resolveShellLinkFile(const QString& path);

} // namespace corvane
