// The main window's layout and its window-level actions.

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTimer>

#include "platform/click_label.h"
#include "window_test.h"

namespace corvane::test {
namespace {

using MainWindowTest = WindowTest;

// Pins the frameless window's size, its title and close labels, the five tab captions padded with
// two spaces on each side, the first four pages by object name, and the file dialog's starting
// state: Open, in the fake desktop's documents folder.
TEST_F(MainWindowTest, FramelessWindowWithTitleAndTabs)
{
    EXPECT_EQ(window.size(), QSize(762, 504));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(text("透明标签1"), QStringLiteral("Corvane加密  2.3"));
    EXPECT_EQ(text("X"), QStringLiteral("X"));
    // The X label must sit inside the 图片框关闭 box, so that a press on X reaches the label itself.
    EXPECT_EQ(control("X")->parentWidget(), control("图片框关闭"));

    auto* tabs = control<QTabWidget>("高级选择夹1");
    EXPECT_EQ(tabs->geometry(), QRect(1, 33, 760, 470));
    const QStringList captions = {"  文件加密  ", "  邮件加密  ", "  文件夹加密  ", "  生成公钥  ",
                                  "  帮助信息  "};
    // Asserting the count first keeps the loop from reading past the five captions.
    ASSERT_EQ(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(tabs->widget(0)->objectName(), QStringLiteral("外形框主界面"));
    EXPECT_EQ(tabs->widget(1)->objectName(), QStringLiteral("外形框主界面1"));
    EXPECT_EQ(tabs->widget(2)->objectName(), QStringLiteral("图片框6"));
    EXPECT_EQ(tabs->widget(3)->objectName(), QStringLiteral("外形框主界面2"));
    EXPECT_EQ(window.fileDialog().initialFolder, desktop.documentsFolder);
    EXPECT_EQ(window.fileDialog().kind, CommonFileDialog::Kind::Open);
}

TEST_F(MainWindowTest, PinBoxesTakeFourDigitsFromTheSettings)
{
    for (const char* name : {"私钥编辑框11", "私钥编辑框12"}) {
        // Both PIN boxes start with 4826. Typing 12a345 into an emptied box leaves 1234: the
        // letter is refused and input stops after four digits.
        EXPECT_EQ(boxText(name), QStringLiteral("4826")) << name;
        auto* box = control<QLineEdit>(name);
        box->clear();
        type(name, QStringLiteral("12a345"));
        EXPECT_EQ(box->text(), QStringLiteral("1234")) << name;
    }

    // The new value shows only in a window built after it is stored, here one with its own
    // FakeDesktop and the fixture's cipher.
    QSettings().setValue(QStringLiteral("records/defaultPin"), QStringLiteral("0917"));
    FakeDesktop otherDesktop;
    MainWindow other(otherDesktop, cipher);
    EXPECT_EQ(other.control<QLineEdit>("私钥编辑框11")->text(), QStringLiteral("0917"));
    EXPECT_EQ(other.control<QLineEdit>("私钥编辑框12")->text(), QStringLiteral("0917"));
}

TEST_F(MainWindowTest, BatchButtonShowsOnTheFileTabOnlyAndStartsTheBatchTool)
{
    auto* batch = control("超级批量加密");
    // The walk ends on tab 0 again, so the button must also reappear after having been hidden.
    for (int tab : {0, 1, 2, 3, 4, 0}) {
        showTab(tab);
        EXPECT_EQ(batch->isVisible(), tab == 0) << tab;
    }
    click("超级批量加密");
    // The fake desktop records the start even though no vanfold exists in programFolder, and no
    // message follows.
    EXPECT_EQ(desktop.startedPrograms,
              QStringList{desktop.programFolder + QStringLiteral("/vanfold")});
    EXPECT_TRUE(desktop.messages.empty()); // the tool is missing: nothing of ours is shown
}

// The search path is the desktop's: the machine's PATH and /usr/bin play no part in a test.
TEST_F(MainWindowTest, BatchButtonStartsTheToolBesideTheProgramFirstThenTheInstalledOne)
{
    for (const char* folder : {"portable", "installed"}) {
        std::filesystem::create_directories(work() / folder);
        writeFile(std::string(folder) + "/vanfold", sampleBytes(4));
        // owner_all gives each copy an execute bit. Both folders hold one, so which one starts
        // shows the order of the search.
        std::filesystem::permissions(work() / folder / "vanfold",
                                     std::filesystem::perms::owner_all);
    }
    // Folders are separated by colons, as in PATH. The first one does not exist, so the lookup
    // must go on to installed.
    desktop.searchPath = path("nothing") + QStringLiteral(":") + path("installed");
    click("超级批量加密");
    EXPECT_EQ(desktop.startedPrograms, QStringList{path("installed") + QStringLiteral("/vanfold")});

    desktop.startedPrograms.clear();
    // Once the program's own folder holds vanfold, that copy wins over the search path.
    desktop.programFolder = path("portable");
    click("超级批量加密");
    EXPECT_EQ(desktop.startedPrograms, QStringList{path("portable") + QStringLiteral("/vanfold")});
}

TEST_F(MainWindowTest, LogosLinksAndCloseLabels)
{
    press("图片框1");
    showTab(2);
    press("图片框8");
    showTab(4);
    press("超级链接框1");
    // Two logos and the help page's link must all open one and the same https address.
    ASSERT_EQ(desktop.openedAddresses.size(), 3U);
    for (const QUrl& address : desktop.openedAddresses)
        EXPECT_EQ(address, desktop.openedAddresses[0]);
    EXPECT_EQ(desktop.openedAddresses[0].scheme(), QStringLiteral("https"));

    showTab(1);
    press("图片框5");
    // The mail tab's 图片框5 opens the key record by its bare file name.
    EXPECT_EQ(desktop.openedPaths, QStringList{QStringLiteral("公钥记录.txt")});

    // The panels are shown by hand here. X1 hides both 外形框11 and the 图片框提示2 tip, and X2 hides
    // 外形框12.
    control("外形框11")->show();
    control("图片框提示2")->show();
    press("X1");
    EXPECT_TRUE(control("外形框11")->isHidden());
    EXPECT_TRUE(control("图片框提示2")->isHidden());

    showTab(3);
    control("外形框12")->show();
    press("X2");
    EXPECT_TRUE(control("外形框12")->isHidden());
}

// While a handler runs, a window-level action or a panel's close box that is triggered anyway
// (a signal delivered meanwhile, which no input filter sees) starts nothing.
TEST_F(MainWindowTest, ActionsStartNothingWhileAHandlerRuns)
{
    writeFile("q.txt", sampleBytes(10));
    drop({path("q.txt")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    control("外形框11")->show();
    control("外形框12")->show();
    int pauses = 0;
    // The guard makes only the first pause fire the actions, so later pauses let the encryption
    // run on.
    desktop.onPause = [&](int) {
        if (pauses++ > 0)
            return;
        // The pressed signals are emitted directly and the batch button is clicked in code, so no
        // input filter sees them and only the window's own check stops them.
        for (const char* name : {"图片框1", "图片框8", "超级链接框1", "图片框5", "X1", "X2"})
            emit control<ClickLabel>(name)->pressed();
        control<QPushButton>("超级批量加密")->click();
    };
    click("图形按钮1");
    EXPECT_EQ(pauses, 2); // the encryption ran on to its save dialog
    EXPECT_TRUE(desktop.openedAddresses.empty());
    EXPECT_TRUE(desktop.openedPaths.isEmpty());
    EXPECT_TRUE(desktop.startedPrograms.isEmpty());
    // Panels still shown prove that the close boxes did nothing during the run.
    EXPECT_FALSE(control("外形框11")->isHidden());
    EXPECT_FALSE(control("外形框12")->isHidden());
}

// The close label ends the message loop with exit code 0.
TEST_F(MainWindowTest, CloseLabelEndsTheProgram)
{
    // While this is true, closing the only window ends exec. It is set back to false once exec
    // returns.
    QApplication::setQuitOnLastWindowClosed(true);
    // With a zero delay the press runs only after exec has started the loop, so the quit it causes
    // has a loop to end.
    QTimer::singleShot(0, &window, [this] { press("X"); });
    // A close that does not end the loop fails the test here instead of hanging it.
    QTimer notEnded;
    notEnded.setSingleShot(true);
    // After 10 seconds exit(-1) makes exec return -1, which the check below fails on.
    QObject::connect(&notEnded, &QTimer::timeout, [] { QApplication::exit(-1); });
    notEnded.start(10000);
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace corvane::test
