#pragma once

#include <QWidget>

#include "platform/busy_guard.h"
#include "platform/desktop.h"
#include "platform/tab_context.h"

namespace corvane {

class BlockCipher;
class FileInput;

// The main window of corvane: a frameless 762 x 504 window with a title strip and the tab
// control 高级选择夹1 holding five pages. Every control is created here, with its layout name
// as objectName, its caption or initial text and its initial hidden or disabled state; tab
// handlers (see TabContext) give the controls their behaviour. The window itself handles only
// the window-level actions: closing, the maker's page, the record file, the batch tool, the two
// PIN panels' close labels, moving the window by its title strip.
//
// Kinds of the controls, for findChild / control<T>():
//   labels, status lines, size labels, 超级标签1WJ, 超级标签2WJ      QLabel
//   picture boxes 图片框N, 图片框提示N, X, X1, X2, 超级链接框1       ClickLabel (a QLabel)
//   edit boxes (single line, including 密邮公钥编辑框1 and PINs)   QLineEdit
//   公钥生成编辑框, 内容显示框                                      QPlainTextEdit
//   buttons                                                        QPushButton
//   picture buttons 图形按钮N, 图形按钮密邮N                         PictureButton
//   radio buttons                                                  QRadioButton
//   分组框2                                                        QGroupBox
//   progress bars (range 0..100)                                   QProgressBar
//   panels 外形框…, page panels, 图片框6                            QWidget / QFrame
//   web views 超文本浏览框N                                         QTextBrowser
//   纵向滚动条1                                                     QScrollBar
//   标签汇总WJ: the folder tab's summary of done and skipped files  QLabel
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    MainWindow(Desktop& desktop, BlockCipher& cipher, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The control with this layout name (UTF-8). A missing control is a programming error.
    template <class T> T* control(const char* name) const { return findControl<T>(*this, name); }

    // Takes a file named on the command line as the file tab's current file, exactly as if it
    // had been dropped on the window (shortcuts resolved, the same checks and notices).
    void openFile(const QString& path);

    Desktop& desktop() { return m_desktop; }
    CommonFileDialog& fileDialog() { return m_fileDialog; }
    BusyFlag& busy() { return m_busy; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildTitleStrip();
    void buildTabs();
    QWidget* buildFileTab();
    QWidget* buildMailTab();
    QWidget* buildFolderTab();
    QWidget* buildKeyTab();
    QWidget* buildHelpTab();
    void connectWindowActions();
    void createTabHandlers();

    void openMakerPage();
    void startBatchTool();

    Desktop& m_desktop;
    BlockCipher& m_cipher;
    CommonFileDialog m_fileDialog;
    BusyFlag m_busy;
    FileInput* m_fileInput = nullptr;
};

} // namespace corvane
