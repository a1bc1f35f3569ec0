#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace corvane {

// The window's one common file dialog: its kind, its file name (the file it proposes or last
// returned; the next dialog starts there) and its initial folder. The file and mail tabs each
// work on the file their own path box shows, never on this name.
struct CommonFileDialog
{
    enum class Kind { Open = 0, Save = 1 };
    Kind kind = Kind::Open;
    QString fileName;
    QString initialFolder;
};

enum class MessageIcon { None, Information, Warning, Error };
enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

// The per-user special folders a window may ask for (the numbers are the layout's kinds).
enum class SpecialFolder { Documents = 3 };

// Everything modal or outside the window goes through here: the programs use QtDesktop, the
// tests a fake that records every call and answers from a script. No window calls
// QMessageBox, QFileDialog, QDesktopServices, QClipboard or QProcess itself.
class Desktop
{
public:
    virtual ~Desktop() = default;

    // Shows the dialog of dialog.kind, starting at dialog.fileName (or initialFolder when the
    // name is empty). On confirmation the chosen path is stored in dialog.fileName and true is
    // returned; on cancel the dialog is left as it was.
    virtual bool showFileDialog(QWidget* parent, CommonFileDialog& dialog) = 0;

    // A folder browser; the chosen folder, or an empty text when cancelled.
    virtual QString browseForFolder(QWidget* parent, const QString& title) = 0;

    // A message box; an empty title means the platform's default title.
    virtual MessageAnswer showMessage(QWidget* parent, const QString& text,
                                      const QString& title = {},
                                      MessageIcon icon = MessageIcon::None,
                                      MessageButtons buttons = MessageButtons::Ok) = 0;

    virtual void setClipboardText(const QString& text) = 0;

    // Opens a web address in the default browser.
    virtual void openAddress(const QUrl& address) = 0;

    // Opens a file or a folder with its default action (a folder shows in the file browser).
    // A relative path is taken from the current directory.
    virtual void openPath(const QString& path) = 0;

    // Starts a program without arguments; false when it could not be started.
    virtual bool startProgram(const QString& program) = 0;

    // The folder that holds the running program's file, without a trailing separator.
    virtual QString programDirectory() = 0;

    // Where installed programs are looked for, as a PATH-style list of folders: the
    // environment's PATH, then /usr/bin (an installed copy started from a desktop whose PATH is
    // short).
    virtual QString programSearchPath() = 0;

    // The per-user special folder of a kind (Documents: the documents folder).
    virtual QString specialFolder(SpecialFolder kind) = 0;

    // The local target of a shortcut file, or an empty text when it cannot be resolved or the
    // target does not exist.
    virtual QString resolveShortcut(const QString& path) = 0;

    // Waits while the window keeps painting (the busy guard discards user input meanwhile).
    virtual void pause(int milliseconds) = 0;
};

} // namespace corvane
