// The main window in the hands of a person without a mouse: Enter and Space on a focused
// button, the Tab order of every page, the focus frame of picture buttons, and what a screen
// reader says for each control.

#include <map>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "platform/picture_button.h"
#include "support/keyboard_walk.h"
#include "window_test.h"

namespace corvane::test {
namespace {

using KeyboardTest = WindowTest;

// Keys as a person presses them: to whichever widget has the focus.
void pressKey(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
    WindowTest::settle();
}

void pressKeys(const QString& text)
{
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// Enter and keypad Enter do what Space does on a focused button, picture buttons included.
TEST_F(KeyboardTest, EnterPressesTheFocusedButtonAsSpaceDoes)
{
    struct Row
    {
        int tab;
        const char* button;
    };
    const Row rows[] = {
        {0, "按钮1"},        // the open dialog
        {0, "超级批量加密"}, // the batch tool
        {0, "图形按钮2"},    // decryption without a file: a status text
        {2, "按钮3"},        // the folder browser
        {3, "点击复制公钥"}, // nothing to copy: a notice
    };
    for (const Row& row : rows) {
        showTab(row.tab);
        std::map<Qt::Key, QStringList> calls;
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            desktop.log.clear();
            control<QLabel>("标签信息框")->clear();
            control(row.button)->setFocus();
            pressKey(key);
            calls[key] = desktop.log;
            if (!text("标签信息框").isEmpty())
                calls[key] << text("标签信息框");
        }
        EXPECT_FALSE(calls[Qt::Key_Space].isEmpty()) << row.button;
        EXPECT_EQ(calls[Qt::Key_Return], calls[Qt::Key_Space]) << row.button;
        EXPECT_EQ(calls[Qt::Key_Enter], calls[Qt::Key_Space]) << row.button;
    }
}

// A person picks a file, types the password twice and presses Enter on the encrypt button,
// without touching the mouse: the save dialog comes up for the encrypted file.
TEST_F(KeyboardTest, PasswordConfirmationAndEncryptFollowEachOtherByTab)
{
    writeFile("letter.txt", sampleBytes(100));
    drop({path("letter.txt")});
    control("密码编辑框")->setFocus();
    pressKeys(QStringLiteral("abc123"));
    pressKey(Qt::Key_Tab);
    pressKeys(QStringLiteral("abc123"));
    EXPECT_EQ(boxText("密码确认框"), QStringLiteral("abc123"));
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), control("图形按钮1"));

    pressKey(Qt::Key_Return);
    ASSERT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(desktop.fileDialogs[0].kind, CommonFileDialog::Kind::Save);
}

// From the tab strip, Tab visits each page's controls in the order they are read: left to
// right, top to bottom, a password box before its confirmation and both before their action.
// Hidden and disabled controls are passed over, and so are the read-only path boxes (a click
// still selects their text).
TEST_F(KeyboardTest, TabFollowsTheReadingOrderOfEachPage)
{
    struct Row
    {
        int tab;
        QStringList order;
    };
    const Row rows[] = {
        {0,
         {"超级批量加密", "按钮1", "密码编辑框", "密码确认框", "图形按钮1", "图形按钮2",
          "超文本浏览框1"}},
        {1,
         {"按钮2", "密邮单选框1加密", "密邮公钥编辑框1", "图形按钮密邮1", "图形按钮密邮2",
          "查看密文公钥", "查看密文公钥1"}},
        {2,
         {"按钮3", "按钮sc", "单选标准模式", "密码编辑框WJ", "密码确认框WJ", "图形按钮3",
          "图形按钮4", "超文本浏览框6", "超文本浏览框4"}},
        {3,
         {"私钥密码编辑框", "点击生成公钥", "公钥生成编辑框", "点击复制公钥", "点击保存公钥1",
          "明文公钥记录"}},
        {4, {}},
    };
    auto* strip = control<QTabWidget>("高级选择夹1")->tabBar();
    for (const Row& row : rows) {
        showTab(row.tab);
        EXPECT_EQ(tabCycle(strip), row.order) << "tab " << row.tab;
    }
}

// The window opens with the keyboard in the file tab's password box, with or without a file:
// a person types the password at once.
TEST_F(KeyboardTest, TheFocusStartsInTheFileTabsPasswordBox)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), control("密码编辑框"));
    writeFile("letter.txt", sampleBytes(10));
    window.openFile(path("letter.txt"));
    settle();
    EXPECT_EQ(boxText("编辑框1"), path("letter.txt"));
    EXPECT_EQ(QApplication::focusWidget(), control("密码编辑框"));
    pressKeys(QStringLiteral("abc123"));
    EXPECT_EQ(boxText("密码编辑框"), QStringLiteral("abc123"));
    // A click on the read-only path box still takes the focus there, to select and copy.
    click("编辑框1");
    EXPECT_EQ(QApplication::focusWidget(), control("编辑框1"));
}

// A PIN panel opens with the focus in its PIN box and the PIN selected, so that typing replaces
// it; Enter there presses 确定. Both panels: the key tab's (save) and the mail tab's (view).
TEST_F(KeyboardTest, APinPanelTakesTheKeyboardAndEnterPressesItsButton)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    showTab(3);
    control<QLineEdit>("私钥密码编辑框")->setText(QStringLiteral("abcdefg"));
    click("点击生成公钥");
    const QString key = control<QPlainTextEdit>("公钥生成编辑框")->toPlainText();
    click("点击保存公钥1");
    ASSERT_TRUE(control("外形框12")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), control("私钥编辑框12"));
    EXPECT_EQ(control<QLineEdit>("私钥编辑框12")->selectedText(), QStringLiteral("4826"));
    pressKeys(QStringLiteral("1357"));
    EXPECT_EQ(boxText("私钥编辑框12"), QStringLiteral("1357"));
    pressKey(Qt::Key_Return);
    EXPECT_TRUE(control("外形框12")->isHidden());
    EXPECT_EQ(text("标签信息框公钥"), QStringLiteral("密文公钥已保存，可在‘邮件加密’中查看。"));

    showTab(1);
    click("查看密文公钥");
    ASSERT_TRUE(control("外形框11")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), control("私钥编辑框11"));
    EXPECT_EQ(control<QLineEdit>("私钥编辑框11")->selectedText(), QStringLiteral("4826"));
    pressKeys(QStringLiteral("1357"));
    pressKey(Qt::Key_Enter);
    const QString shown = control<QPlainTextEdit>("内容显示框")->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("abcdefg"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(key));
}

// The controls a handler shows or enables later take their place in the same order.
TEST_F(KeyboardTest, ControlsShownLaterTakeTheirPlaceInTheOrder)
{
    auto* strip = control<QTabWidget>("高级选择夹1")->tabBar();
    showTab(1);
    click("密邮单选框2解密");
    click("查看密文公钥");
    EXPECT_EQ(tabCycle(strip),
              (QStringList{"按钮2", "密邮单选框2解密", "密邮密码编辑框2", "图形按钮密邮1",
                           "图形按钮密邮2", "查看密文公钥", "查看密文公钥1", "私钥编辑框11",
                           "超级按钮1", "内容显示框"}));
}

// A focused picture button wears a frame all around it.
TEST_F(KeyboardTest, FocusedPictureButtonShowsAFrame)
{
    auto* button = control<PictureButton>("图形按钮1");
    control("密码编辑框")->setFocus();
    const QImage resting = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = button->grab().toImage();
    ASSERT_EQ(resting.size(), focused.size());

    // The ring of pixels one in from the edge, where the frame runs.
    int ring = 0;
    int changed = 0;
    const int w = resting.width();
    const int h = resting.height();
    for (int x = 1; x < w - 1; ++x) {
        for (int y : {1, h - 2}) {
            ++ring;
            changed += resting.pixel(x, y) != focused.pixel(x, y);
        }
    }
    for (int y = 2; y < h - 2; ++y) {
        for (int x : {1, w - 2}) {
            ++ring;
            changed += resting.pixel(x, y) != focused.pixel(x, y);
        }
    }
    EXPECT_GT(changed, ring * 9 / 10);
}

// Every control a person can use tells a screen reader what it is: its caption, or for a box
// the label beside it.
TEST_F(KeyboardTest, ScreenReadersHearWhatEachControlIs)
{
    const std::map<QString, QString> expected = {
        {"qt_tabwidget_tabbar/0", "文件加密"},
        {"qt_tabwidget_tabbar/1", "邮件加密"},
        {"qt_tabwidget_tabbar/2", "文件夹加密"},
        {"qt_tabwidget_tabbar/3", "生成公钥"},
        {"qt_tabwidget_tabbar/4", "帮助信息"},
        {"超级批量加密", "批量加密"},
        // file tab
        {"编辑框1", "选择要加密的文件："},
        {"按钮1", "选择文件"},
        {"密码编辑框", "输入密码："},
        {"密码确认框", "确认密码："},
        {"图形按钮1", "点击加密"},
        {"图形按钮2", "点击解密"},
        {"超文本浏览框1", "使用提示"},
        // mail tab
        {"密邮编辑框2", "选择要加密的文件："},
        {"按钮2", "选择文件"},
        {"密邮单选框1加密", "输入公钥密码加密"},
        {"密邮公钥编辑框1", "输入公钥密码加密："},
        {"密邮单选框2解密", "输入私钥密码解密"},
        {"密邮密码编辑框2", "输入私钥密码解密："},
        {"图形按钮密邮1", "邮件加密"},
        {"图形按钮密邮2", "邮件解密"},
        {"查看密文公钥", "查看密文公钥"},
        {"查看密文公钥1", "查看明文公钥"},
        {"私钥编辑框11", "输入密码："},
        {"超级按钮1", "确定"},
        {"内容显示框", "密钥显示区"},
        // folder tab
        {"文件夹编辑框WJ", "选择要加密、解密的文件（输入文件夹）："},
        {"按钮3", "选择输入文件夹"},
        {"文件夹编辑框WJ输出", "保存加密、解密后的文件（输出文件夹）："},
        {"按钮sc", "选择输出文件夹"},
        {"单选标准模式", "标准模式"},
        {"单选极速模式", "急速模式"},
        {"密码编辑框WJ", "密码："},
        {"密码确认框WJ", "确认："},
        {"图形按钮3", "加密文件夹"},
        {"图形按钮4", "解密文件夹"},
        {"超文本浏览框6", "两种加密模式"},
        {"超文本浏览框4", "文件夹加密说明"},
        // key tab
        {"私钥密码编辑框", "输入私钥密码（用于邮件解密）："},
        {"点击生成公钥", "点击生成公钥"},
        {"公钥生成编辑框", "公钥密码（用于邮件加密）："},
        {"点击复制公钥", "复制公钥"},
        {"点击保存公钥1", "保存密文公钥"},
        {"明文公钥记录", "记录明文公钥"},
        {"打开密文公钥文档", "打开密文公钥文档"},
        {"明文公钥文档打开", "打开明文公钥文档"},
        {"私钥编辑框12", "输入4位数字密码："},
        {"超级按钮2", "确定"},
    };
    const std::map<QString, QString> heard = accessibleNames(&window);
    EXPECT_EQ(heard, expected) << nameDifferences(heard, expected);
}

} // namespace
} // namespace corvane::test
