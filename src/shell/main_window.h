#pragma once

#include <QStringList>
#include <QWidget>

#include "platform/busy_guard.h"
#include "platform/desktop.h"
#include "platform/tab_context.h"

namespace corvane {

class BlockCipher;
class FileInput;
class FilePage;
class FolderPage;
class FolderTab;
class HelpPage;
class KeyPage;
class MailPage;

// The main window of corvane: a frameless 762 x 504 window with a title strip and the tab
// control 高级选择夹1 holding five pages. The window holds only the frame: the title strip, the
// tab control with the batch button and the file tab's splitter line in its strip, and the list
// of pages. Each tab's page comes from the form in the tab's folder (file_page.ui, mail_page.ui,
// folder_page.ui, key_page.ui; help_page.ui here) and its handler there gives the controls
// their behaviour. The window handles only the window-level actions: closing, the maker's
// page, the batch tool, moving the window by its title strip.
//
// Tests and the frame find a control by its layout name (its objectName) with control<T>().
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    MainWindow(Desktop& desktop, BlockCipher& cipher, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The control with this layout name (UTF-8). A missing control is a programming error:
    // the forms and the code disagree.
    template <class T> T* control(const char* name) const
    {
        T* const found = findChild<T*>(QString::fromUtf8(name));
        if (!found)
            missingControl(name);
        return found;
    }

    // Takes a file named on the command line as the file tab's current file, exactly as if it
    // had been dropped on the window (shortcuts resolved, the same checks and notices).
    void openFile(const QString& path);

    // Takes what the command line names (a file manager's action, "Open with"): a folder first
    // opens the folder tab with it as the input folder of a standard-mode run; else the first
    // file is opened as openFile does, on the file tab. One is taken at a time, and the tab's
    // status line says so when more were named.
    void openPaths(const QStringList& paths);

    CommonFileDialog& fileDialog() { return m_fileDialog; }
    BusyFlag& busy() { return m_busy; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    [[noreturn]] void missingControl(const char* name) const;

    // The pages of the tab control, in the order of its tabs.
    struct Pages
    {
        FilePage* file;
        MailPage* mail;
        FolderPage* folder;
        KeyPage* key;
        HelpPage* help;
    };

    void buildTitleStrip();
    Pages buildTabs();
    void connectWindowActions();
    void createTabHandlers(const Pages& pages);

    void openMakerPage();
    void startBatchTool();
    void startBatchProgram();

    Desktop& m_desktop;
    BlockCipher& m_cipher;
    CommonFileDialog m_fileDialog;
    BusyFlag m_busy;
    FileInput* m_fileInput = nullptr;
    FolderTab* m_folderTab = nullptr;
    FolderPage* m_folderPage = nullptr;
};

} // namespace corvane
