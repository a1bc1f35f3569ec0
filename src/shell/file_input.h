#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/tab_context.h"

class QLabel;
class QLineEdit;
class QTabWidget;

namespace corvane {

class FilePage;
class FolderPage;
class MailPage;

// How the file and mail tabs get their input file: the two "选择文件" buttons, a file dropped
// anywhere on the window (拖放对象1), shortcut files replaced by their targets, and the change
// handlers of the two path boxes, which show the size and the large-file warnings. Each tab
// works on the file its own box shows: choosing a file on one tab never changes the other's.
// A folder dropped while the folder tab shows becomes that tab's input folder instead.
// Paths reach the boxes without loss (see qt_paths.h), names that are not UTF-8 included.
class FileInput final : public QObject
{
    Q_OBJECT

public:
    // The frame hands over the pages whose controls take the input: the path boxes, size
    // labels, status lines and choose buttons of the file and mail tabs, the folder tab's
    // input folder box, and the tab control that tells which page shows.
    FileInput(const TabContext& context, const FilePage& filePage, const MailPage& mailPage,
              const FolderPage& folderPage, QTabWidget* tabs, QObject* parent);

    // A path is a shortcut when its last three bytes are "lnk" (lower case, no dot needed).
    static bool isShortcutPath(const QString& path);

    // A file dropped on the window (or named on the command line): it becomes the current
    // file of both tabs; a shortcut is resolved and serves the file tab only.
    void takeDroppedFile(const QString& path);

    // The first of files handed to the program (its command line, a file manager's action) is
    // taken as a dropped file; when there are more, the file tab's status line says that one
    // file is taken at a time.
    void takeFirstFile(const QStringList& files);

    // A file or folder dropped on the window: a folder while the folder tab shows fills its
    // input folder box; anything else is taken as a dropped file.
    void takeDrop(const QString& path);

protected:
    // Installed on the application: a drag that carries files is taken for the whole window
    // before any edit box could insert the path as text.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseForFileTab();
    void chooseForMailTab();
    bool chooseFile();
    void fileBoxChanged(const QString& text);
    void mailBoxChanged(const QString& text);
    // Shows the size of the file at path on a tab's size label and warns on the other tab's
    // status line when the other tab would refuse it or be slow with it.
    void showSize(const QString& path, QLabel* sizeLabel, QLabel* otherStatus,
                  const QString& tooLarge, const QString& slow);

    // Sets a path box; when it already holds that text its change handler runs all the same,
    // so the current file always follows the latest choice.
    void setFileBox(const QString& path);
    void setMailBox(const QString& path);

    const TabContext m_context;
    QLineEdit* const m_fileBox;
    QLineEdit* const m_mailBox;
    QLabel* const m_fileSize;
    QLabel* const m_mailSize;
    QLabel* const m_fileStatus;
    QLabel* const m_mailStatus;
    QTabWidget* const m_tabs;
    QLineEdit* const m_folderBox; // the folder tab's input folder
};

} // namespace corvane
