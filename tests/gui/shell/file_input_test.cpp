// Choosing the input file: the two buttons, drops anywhere on the window, shortcuts, and what
// the two path boxes' change handlers show.

#include <filesystem>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QRadioButton>
#include <QTabWidget>

#include "shell/file_input.h"
#include "support/shell_link_fixture.h"
#include "window_test.h"

namespace corvane::test {
namespace {

const QString kFileTabInitial = QStringLiteral(
    "将要加密或解密的文件，拖入本窗口任意位置或点击“选择文件”选择。建议大小100M以内。");
const QString kReady =
    QStringLiteral("请输入密码后点击加密或解密，加密时需要再次确认密码，解密时不需要。");
const QString kFileTen = QStringLiteral("文件大于10M，高强度加密比较慢。");
const QString kFileHundred = QStringLiteral("文件大于100M，无法进行高强度加密。");
const QString kMailTen = QStringLiteral("文件大于10M，高强度邮件加密比较慢。");
const QString kMailHundred = QStringLiteral("文件大于100M，无法进行高强度邮件加密。");

using FileInputTest = WindowTest;

TEST_F(FileInputTest, DropOnAFocusedPasswordBoxFillsBothPathBoxesAndTypesNothing)
{
    writeFile("letter.txt", sampleBytes(10));
    writeFile("second.txt", sampleBytes(10));
    type("密码编辑框", QStringLiteral("abc"));
    auto* password = control<QLineEdit>("密码编辑框");
    ASSERT_TRUE(password->hasFocus());

    drop({path("letter.txt"), path("second.txt")}, password); // several files: the first

    EXPECT_EQ(password->text(), QStringLiteral("abc"));
    EXPECT_EQ(boxText("编辑框1"), path("letter.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("letter.txt"));
    EXPECT_EQ(window.fileDialog().fileName, path("letter.txt"));
    EXPECT_EQ(text("标签信息框"), kReady);
}

TEST_F(FileInputTest, DropOnAnyTabAndAnyBoxChoosesTheFile)
{
    writeFile("a.txt", sampleBytes(10));
    showTab(3);
    drop({path("a.txt")}, control("私钥密码编辑框"));
    EXPECT_EQ(boxText("私钥密码编辑框"), QString());
    EXPECT_EQ(boxText("编辑框1"), path("a.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("a.txt"));
}

// A folder dropped while the folder tab shows becomes its input folder; on the other tabs, and
// for files on any tab, drops go to the file and mail tabs' boxes as they always did.
TEST_F(FileInputTest, FolderDroppedOnTheFolderTabIsItsInputFolder)
{
    struct Row
    {
        int tab;
        const char* dropped;
        const char* folderBox; // what the folder tab's input box then holds
        const char* fileBox;
    };
    const Row rows[] = {
        {2, "文件夹", "文件夹", ""},
        {2, "letter.txt", "", "letter.txt"},
        {0, "文件夹", "", "文件夹"},
    };
    writeFile("letter.txt", sampleBytes(10));
    std::filesystem::create_directory(work() / "文件夹");
    const auto shown = [](const char* name) {
        return *name ? path(name) : QString();
    };
    for (const Row& row : rows) {
        control<QLineEdit>("文件夹编辑框WJ")->clear();
        control<QLineEdit>("编辑框1")->clear();
        showTab(row.tab);
        drop({path(row.dropped)}, control(row.tab == 2 ? "密码编辑框WJ" : "密码编辑框"));
        EXPECT_EQ(boxText("文件夹编辑框WJ"), shown(row.folderBox)) << row.tab << row.dropped;
        EXPECT_EQ(boxText("编辑框1"), shown(row.fileBox)) << row.tab << row.dropped;
        EXPECT_EQ(boxText("密码编辑框WJ"), QString());
    }
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(FileInputTest, TextDragsStayWithTheEditBoxes)
{
    QMimeData mime;
    mime.setText(QStringLiteral("typed"));
    auto* box = control<QLineEdit>("私钥密码编辑框");
    QDragEnterEvent enter(box->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    EXPECT_TRUE(enter.isAccepted()); // the box itself took it, as for any text drag
    settle();
    EXPECT_EQ(boxText("编辑框1"), QString());
}

// The window only reads a dropped file, so it never answers a drag as a move: a source that
// honours moves would delete the original.
TEST_F(FileInputTest, DropsAreTakenAsCopiesNeverAsMoves)
{
    struct Row
    {
        const char* what;
        Qt::DropActions offered;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction expected;
    };
    const Row rows[] = {
        {"plain drag", Qt::CopyAction | Qt::MoveAction, Qt::NoModifier, Qt::CopyAction},
        {"Shift drag", Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::CopyAction},
        {"link or move", Qt::LinkAction | Qt::MoveAction, Qt::ShiftModifier, Qt::LinkAction},
        {"move only", Qt::MoveAction, Qt::NoModifier, Qt::IgnoreAction},
    };
    writeFile("letter.txt", sampleBytes(10));
    for (const Row& row : rows) {
        control<QLineEdit>("编辑框1")->clear();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path("letter.txt"))});
        const QPoint at = window.rect().center();
        QDragEnterEvent enter(at, row.offered, &mime, Qt::LeftButton, row.modifiers);
        QApplication::sendEvent(&window, &enter);
        QDropEvent dropEvent(at, row.offered, &mime, Qt::LeftButton, row.modifiers);
        QApplication::sendEvent(&window, &dropEvent);
        settle();

        const bool taken = row.expected != Qt::IgnoreAction;
        EXPECT_EQ(dropEvent.isAccepted(), taken) << row.what;
        if (taken) {
            EXPECT_EQ(dropEvent.dropAction(), row.expected) << row.what;
        }
        EXPECT_EQ(boxText("编辑框1"), taken ? path("letter.txt") : QString()) << row.what;
    }
}

// Sizes in whole megabytes and the warnings: each box warns on the other tab's status line.
TEST_F(FileInputTest, SizesAndWarningsOfADrop)
{
    struct Row
    {
        std::uint64_t bytes;
        const char* size;
        QString fileStatus;
        QString mailStatus;
    };
    const QString mailInitial = text("标签信息框2");
    const Row rows[] = {
        {kMiB - 1, "文件大小：0M", kReady, mailInitial},
        {kMiB, "文件大小：1M", kReady, mailInitial},
        {11 * kMiB - 1, "文件大小：10M", kReady, mailInitial},
        {11 * kMiB, "文件大小：11M", kFileTen, kMailTen},
        {50 * kMiB, "文件大小：50M", kFileTen, kMailTen},
        {101 * kMiB, "文件大小：101M", kFileHundred, kMailHundred},
    };
    for (const Row& row : rows) {
        // A fresh window for each size: nothing clears an earlier warning.
        FakeDesktop freshDesktop;
        MainWindow fresh(freshDesktop, cipher);
        fresh.show();
        const std::string name = "size-" + std::to_string(row.bytes);
        makeSparseFile(name, row.bytes);
        drop({path(name)}, &fresh);
        EXPECT_EQ(fresh.control<QLabel>("标签wj")->text(), QString::fromUtf8(row.size)) << name;
        EXPECT_EQ(fresh.control<QLabel>("标签my")->text(), QString::fromUtf8(row.size)) << name;
        EXPECT_EQ(fresh.control<QLabel>("标签信息框")->text(), row.fileStatus) << name;
        EXPECT_EQ(fresh.control<QLabel>("标签信息框2")->text(), row.mailStatus) << name;
    }
}

TEST_F(FileInputTest, FileTabButtonWarnsOnTheMailTabOnly)
{
    makeSparseFile("fifty.bin", 50 * kMiB);
    const QString mailSizeBefore = text("标签my");
    desktop.answerFileDialog(path("fifty.bin"));
    click("按钮1");

    ASSERT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(desktop.fileDialogs[0].kind, CommonFileDialog::Kind::Open);
    EXPECT_EQ(desktop.fileDialogs[0].initialFolder, desktop.documentsFolder);
    EXPECT_EQ(text("标签wj"), QStringLiteral("文件大小：50M"));
    EXPECT_EQ(text("标签信息框"), kReady);
    EXPECT_EQ(text("标签信息框2"), kMailTen);
    EXPECT_EQ(text("标签my"), mailSizeBefore);
    EXPECT_EQ(boxText("密邮编辑框2"), QString());
}

TEST_F(FileInputTest, MailTabButtonChoosesTheCurrentFileAndWarnsOnTheFileTab)
{
    writeFile("first.txt", sampleBytes(10));
    makeSparseFile("mail.bin", 12 * kMiB);
    drop({path("first.txt")});
    desktop.answerFileDialog(path("mail.bin"));
    click("按钮2");

    EXPECT_EQ(boxText("编辑框1"), path("first.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("mail.bin"));
    EXPECT_EQ(window.fileDialog().fileName, path("mail.bin"));
    EXPECT_EQ(text("标签my"), QStringLiteral("文件大小：12M"));
    EXPECT_EQ(text("标签信息框"), kFileTen);
}

// Dropping the file the file tab already shows makes it the current file again.
TEST_F(FileInputTest, DroppingTheShownFileAgainMakesItCurrent)
{
    writeFile("first.txt", sampleBytes(10));
    writeFile("other.txt", sampleBytes(10));
    drop({path("first.txt")});
    desktop.answerFileDialog(path("other.txt"));
    click("按钮2");
    drop({path("first.txt")});
    EXPECT_EQ(window.fileDialog().fileName, path("first.txt"));
}

TEST_F(FileInputTest, CancelledDialogChangesNothing)
{
    click("按钮1");
    EXPECT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(boxText("编辑框1"), QString());
    EXPECT_EQ(text("标签信息框"), kFileTabInitial);
    EXPECT_EQ(window.fileDialog().fileName, QString());
}

TEST_F(FileInputTest, ShortcutRule)
{
    EXPECT_TRUE(FileInput::isShortcutPath(QStringLiteral("/a/b.lnk")));
    EXPECT_TRUE(FileInput::isShortcutPath(QStringLiteral("/a/bxlnk")));
    EXPECT_TRUE(FileInput::isShortcutPath(QStringLiteral("lnk")));
    EXPECT_FALSE(FileInput::isShortcutPath(QStringLiteral("/a/b.LNK")));
    EXPECT_FALSE(FileInput::isShortcutPath(QStringLiteral("/a/b.lnk ")));
    EXPECT_FALSE(FileInput::isShortcutPath(QStringLiteral("/a/b.lnkx")));
    EXPECT_FALSE(FileInput::isShortcutPath(QStringLiteral("ln")));
}

// Shortcuts chosen with the button: resolved to an existing target, or "无效快捷方式" (the box
// keeps its text, the current file is empty). Names in capitals are plain files.
TEST_F(FileInputTest, ShortcutsChosenWithTheButton)
{
    writeFile("target.txt", sampleBytes(10));
    writeFile("earlier.txt", sampleBytes(10));
    writeFile("good.lnk", buildShellLink(path("target.txt").toStdString()));
    writeFile("dangling.lnk", buildShellLink(path("missing.txt").toStdString()));
    writeFile("plain.LNK", sampleBytes(10));
    writeFile("notalinkxlnk", sampleBytes(10));

    struct Row
    {
        const char* chosen;
        QString box;   // 编辑框1 afterwards
        bool resolved; // the Desktop was asked to resolve it
        bool invalid;  // "无效快捷方式" shown
    };
    const Row rows[] = {
        {"good.lnk", path("target.txt"), true, false},
        {"dangling.lnk", path("earlier.txt"), true, true},
        {"plain.LNK", path("plain.LNK"), false, false},
        {"notalinkxlnk", path("earlier.txt"), true, true},
    };
    for (const Row& row : rows) {
        drop({path("earlier.txt")});
        desktop.messages.clear();
        desktop.resolvedShortcuts.clear();
        desktop.answerFileDialog(path(row.chosen));
        click("按钮1");
        EXPECT_EQ(boxText("编辑框1"), row.box) << row.chosen;
        EXPECT_EQ(desktop.resolvedShortcuts.size(), row.resolved ? 1U : 0U) << row.chosen;
        EXPECT_EQ(desktop.messageTexts(),
                  row.invalid ? QStringList{QStringLiteral("无效快捷方式")} : QStringList())
            << row.chosen;
        EXPECT_EQ(window.fileDialog().fileName, row.invalid ? QString() : row.box) << row.chosen;
    }
}

TEST_F(FileInputTest, DroppedShortcutServesTheFileTabOnly)
{
    writeFile("target.txt", sampleBytes(10));
    writeFile("mail.txt", sampleBytes(10));
    writeFile("good.lnk", buildShellLink(path("target.txt").toStdString(), LinkForm::Unicode));
    writeFile("dangling.lnk", buildShellLink(path("nothing").toStdString()));
    drop({path("mail.txt")});

    drop({path("good.lnk")});
    EXPECT_EQ(boxText("编辑框1"), path("target.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("mail.txt"));
    EXPECT_EQ(window.fileDialog().fileName, path("target.txt"));

    drop({path("dangling.lnk")});
    EXPECT_EQ(desktop.messageTexts(), QStringList{QStringLiteral("无效快捷方式")});
    EXPECT_EQ(boxText("编辑框1"), path("target.txt"));
    EXPECT_EQ(window.fileDialog().fileName, path("target.txt"));
}

// "corvane FILE" (a desktop's "Open with") takes the file exactly as a drop would.
TEST_F(FileInputTest, FileNamedOnTheCommandLineIsTakenAsADrop)
{
    writeFile("target.txt", sampleBytes(10));
    writeFile("good.lnk", buildShellLink(path("target.txt").toStdString(), LinkForm::Unicode));
    makeSparseFile("large.bin", 20 * kMiB);

    window.openFile(path("large.bin"));
    EXPECT_EQ(boxText("编辑框1"), path("large.bin"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("large.bin"));
    EXPECT_EQ(window.fileDialog().fileName, path("large.bin"));
    EXPECT_EQ(text("标签wj"), QStringLiteral("文件大小：20M"));
    EXPECT_EQ(text("标签信息框"), kFileTen);

    window.openFile(path("good.lnk"));
    EXPECT_EQ(boxText("编辑框1"), path("target.txt"));
    EXPECT_EQ(window.fileDialog().fileName, path("target.txt"));

    window.openFile(path("missing.lnk"));
    EXPECT_EQ(desktop.messageTexts(), QStringList{QStringLiteral("无效快捷方式")});
    EXPECT_EQ(window.fileDialog().fileName, path("target.txt"));
}

// A window of its own, as the program starts it, for each row of a table.
struct FreshWindow final : WindowTest
{
    void TestBody() override {}
};

// "corvane PATH..." as a file manager's action starts it: the first name is taken, on the tab
// for its kind, whatever characters it holds; more names are left, and the status line says so.
TEST_F(FileInputTest, NamesFromAFileManagerOpenTheFirstOnItsTab)
{
    const std::string awkward = "-x 报告 it's \"$HOME\"\n`id`.txt";
    writeFile(awkward, sampleBytes(10));
    writeFile("b.txt", sampleBytes(10));
    std::filesystem::create_directory(work() / "-项目 $(文件夹)");
    const QString folder = path("-项目 $(文件夹)");
    struct Row
    {
        const char* name;
        QStringList paths;
        int tab; // the tab that shows afterwards
        bool fileTaken;
        bool folderTaken;
        QString fileStatus;
        QString folderStatus;
    };
    const QString folderInitial =
        QStringLiteral("请选择文件夹,加密解密文件夹同级所有文件,不包含子文件夹。");
    const Row rows[] = {
        {"OneFile", {path(awkward)}, 0, true, false, kReady, folderInitial},
        {"ThreeFiles",
         {path(awkward), path("b.txt"), path("b.txt")},
         0,
         true,
         false,
         QStringLiteral(
             "一次只处理一个文件：已选第一个，其余2个未选。请输入密码后点击加密或解密。"),
         folderInitial},
        {"OneFolder", {folder}, 2, false, true, kFileTabInitial, folderInitial},
        {"FolderFirst",
         {folder, path("b.txt")},
         2,
         false,
         true,
         kFileTabInitial,
         QStringLiteral("一次只处理一个文件夹：已选第一个，其余1个未选。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FreshWindow fresh;
        fresh.showTab(3);
        fresh.window.openPaths(row.paths);
        settle();
        EXPECT_EQ(fresh.control<QTabWidget>("高级选择夹1")->currentIndex(), row.tab);
        EXPECT_EQ(fresh.boxText("编辑框1"), row.fileTaken ? path(awkward) : QString());
        EXPECT_EQ(fresh.boxText("文件夹编辑框WJ"), row.folderTaken ? folder : QString());
        EXPECT_EQ(fresh.text("标签信息框"), row.fileStatus);
        EXPECT_EQ(fresh.text("超级标签1WJ"), row.folderStatus);
        EXPECT_EQ(fresh.boxText("文件夹编辑框WJ输出"), QString());
        EXPECT_TRUE(fresh.control<QRadioButton>("单选标准模式")->isChecked());
    }
}

// A folder handed over later finds the folder tab as the user left it: the run it sets up is a
// standard one, whose output folder is still to be chosen.
TEST_F(FileInputTest, FolderHandedOverSetsUpAStandardRun)
{
    std::filesystem::create_directory(work() / "一");
    std::filesystem::create_directory(work() / "二");
    for (const bool fastBefore : {false, true}) {
        SCOPED_TRACE(fastBefore ? "fast mode before" : "standard mode before");
        FreshWindow fresh;
        fresh.showTab(2);
        fresh.control<QLineEdit>("文件夹编辑框WJ输出")->setText(path("二"));
        if (fastBefore)
            fresh.click("单选极速模式");
        fresh.window.openPaths({path("一")});
        settle();
        EXPECT_EQ(fresh.boxText("文件夹编辑框WJ"), path("一"));
        EXPECT_TRUE(fresh.control<QRadioButton>("单选标准模式")->isChecked());
        EXPECT_EQ(fresh.boxText("文件夹编辑框WJ输出"), QString());
        EXPECT_TRUE(fresh.control<QLineEdit>("文件夹编辑框WJ输出")->isEnabled());
        EXPECT_TRUE(fresh.control("按钮sc")->isEnabled());
    }
}

TEST_F(FileInputTest, SymlinkIsTheFileItNames)
{
    makeSparseFile("real.bin", 20 * kMiB);
    std::filesystem::create_symlink("real.bin", work() / "alias.bin");
    drop({path("alias.bin")});
    EXPECT_EQ(boxText("编辑框1"), path("alias.bin"));
    EXPECT_EQ(text("标签wj"), QStringLiteral("文件大小：20M"));
}

} // namespace
} // namespace corvane::test
