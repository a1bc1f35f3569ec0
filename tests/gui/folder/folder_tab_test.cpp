// The folder tab driven as a person drives it: choose the folders in the folder browser, pick a
// mode, type the passwords, click; then the files on disk and the texts shown are checked.

#include <QProgressBar>

#include "format/encrypted_frame.h"
#include "support/queued_input.h"
#include "support/strength_label_check.h"
#include "window_test.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// True only when the bytes begin with KIND_MARKER; the tests use it as the sign that a file was
// encrypted. The size check comes first, so first() is never asked for more bytes than the set
// holds, and a file shorter than the marker counts as not encrypted.
bool startsWithKindMarker(const ByteSet& bytes)
{
    return bytes.size() >= KIND_MARKER.size() &&
           asText(ByteView(bytes).first(KIND_MARKER.size())) == KIND_MARKER;
}

// Fixture that opens the window on tab index 2 and turns each step a person takes on the folder
// tab into one helper, so each test reads as a sequence of clicks.
class FolderTabTest : public WindowTest
{
public:
    FolderTabTest() { showTab(2); }

    // A folder in the working directory holding files "a" and "b" (and a sub-folder).
    QString makeFolder(const std::string& name)
    {
        fs::create_directory(work() / name);
        // The empty sub-folder checks that only plain files are processed: the standard-mode test
        // expects no "sub" to appear in the output folder.
        fs::create_directory(work() / name / "sub");
        // Different sizes and seeds give the two files distinct content, so a decrypted file
        // cannot match the other file's original by chance.
        writeFile(name + "/a", sampleBytes(1000, 1));
        writeFile(name + "/b", sampleBytes(3, 2));
        return path(name);
    }
    ByteSet file(const QString& folder, const char* name) { return readFile(folder + "/" + name); }

    void chooseInput(const QString& folder)
    {
        // The folder answer is set before the click, because the click is what asks for a folder.
        desktop.answerFolder(folder);
        click("按钮3");
    }
    void chooseOutput(const QString& folder)
    {
        desktop.answerFolder(folder);
        click("按钮sc");
    }
    void setPasswords(const QString& password, const QString& confirmation)
    {
        // The password box keeps its text after a run, so both boxes are cleared first and each
        // call starts from empty boxes.
        control<QLineEdit>("密码编辑框WJ")->clear();
        control<QLineEdit>("密码确认框WJ")->clear();
        type("密码编辑框WJ", password);
        type("密码确认框WJ", confirmation);
    }
    void encrypt(const QString& password)
    {
        setPasswords(password, password);
        click("图形按钮3");
    }
    void decrypt(const QString& password)
    {
        // Decryption leaves the confirmation empty, as the window does not ask for it when
        // decrypting.
        setPasswords(password, QString());
        click("图形按钮4");
    }

    int progress() { return control<QProgressBar>("进度条1")->value(); }
    bool modesEnabled()
    {
        // False if either radio button is disabled; during a run both are expected to be off.
        return control("单选标准模式")->isEnabled() && control("单选极速模式")->isEnabled();
    }
};

// On the folder tab every guess costs a password hash, so the same password holds far longer
// than on the file tab; the label says so for either mode, and a weak password still runs.
TEST_F(FolderTabTest, StrengthLabelJudgesForFolderFilesAndBlocksNothing)
{
    auto* label = control<QLabel>("标签强度WJ");
    // Before any typing, the label shows nothing.
    expectStrengthLabel(label, QString());
    const struct
    {
        const char* password;
        const char* level;
    } cases[] = {
        {"abc", "弱"},          {"我爱", "弱"}, // two common characters
        {"zhangwei1990", "弱"},                 // a name and a year, in pinyin
        {"谶鬻黥縻", "强"},                     // four rare characters
        {"kx9mQ2pL", "强"},                     // only fair for a file-tab file
    };
    // Every case runs under both modes, because the label must give the same level in either mode.
    for (const char* mode : {"单选标准模式", "单选极速模式"}) {
        click(mode);
        for (const auto& c : cases) {
            setPasswords(QString::fromUtf8(c.password), QString());
            SCOPED_TRACE(std::string(mode) + " " + c.password);
            expectStrengthLabel(label, QString::fromUtf8(c.level));
        }
    }
    // Emptying the password empties the label again.
    setPasswords(QString(), QString());
    expectStrengthLabel(label, QString());

    // The weak password "abc" is then used for a real run: the label warns, but both files are
    // still encrypted.
    click("单选标准模式");
    const QString input = makeFolder("in");
    fs::create_directory(work() / "out");
    chooseInput(input);
    chooseOutput(path("out"));
    encrypt(QStringLiteral("abc"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已加密2个文件。"));
    EXPECT_TRUE(startsWithKindMarker(file(path("out"), "a")));
}

TEST_F(FolderTabTest, StandardModeEncryptsIntoTheOutputFolderAndDecryptsBack)
{
    const QString in = makeFolder("in");
    fs::create_directory(work() / "out");
    fs::create_directory(work() / "back");
    chooseInput(in);
    chooseOutput(path("out"));
    // The input box shows the chosen folder.
    EXPECT_EQ(boxText("文件夹编辑框WJ"), in);
    EXPECT_TRUE(desktop.messages.empty()) << "different folders need no warning";

    QStringList statusesDuringRun;
    // onPause fires once per file (pauses ends up as {100, 100}), so each call reads the status
    // line while that file is being processed.
    desktop.onPause = [&](int) {
        statusesDuringRun << text("超级标签1WJ");
        EXPECT_FALSE(modesEnabled());
    };
    encrypt(QStringLiteral("密码abc"));

    // The status line names each file in turn, in name order.
    EXPECT_EQ(statusesDuringRun, QStringList({"a", "b"}));
    EXPECT_TRUE(startsWithKindMarker(file(path("out"), "a")));
    EXPECT_TRUE(startsWithKindMarker(file(path("out"), "b")));
    // The sub-folder is not copied into the output.
    EXPECT_FALSE(fs::exists(work() / "out" / "sub"));
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("标准模式，加密已完成。"));
    EXPECT_EQ(text("超级标签2WJ"), QStringLiteral("文件夹中共找到：2个文件"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已加密2个文件。"));
    // After a run the confirmation box is emptied but the password is kept.
    EXPECT_EQ(boxText("密码确认框WJ"), QString());
    EXPECT_EQ(boxText("密码编辑框WJ"), QStringLiteral("密码abc"));
    EXPECT_EQ(desktop.pauses, std::vector<int>({100, 100}));
    // The output folder is opened exactly once, after the run.
    EXPECT_EQ(desktop.openedPaths, QStringList({path("out")}));
    EXPECT_EQ(progress(), 100);
    EXPECT_TRUE(modesEnabled());

    // The encrypted output becomes the input, so decryption goes from "out" into "back".
    chooseInput(path("out"));
    chooseOutput(path("back"));
    decrypt(QStringLiteral("密码abc"));

    EXPECT_EQ(file(path("back"), "a"), sampleBytes(1000, 1));
    EXPECT_EQ(file(path("back"), "b"), sampleBytes(3, 2));
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("标准模式，解密已完成。"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已解密2个文件。"));
    EXPECT_EQ(desktop.openedPaths.last(), path("back"));
}

TEST_F(FolderTabTest, InPlaceRunsWarnOnceAndAWrongPasswordChangesNothing)
{
    const QString folder = makeFolder("data");
    chooseInput(folder);
    chooseOutput(folder);
    // Using the same folder for input and output gives one information message at the moment the
    // output is chosen.
    ASSERT_EQ(desktop.messages.size(), 1U);
    EXPECT_EQ(desktop.messages[0].text,
              QStringLiteral("输出文件夹和输入文件夹相同，会直接覆盖原文件，请谨慎操作！"));
    EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Information);

    encrypt(QStringLiteral("right"));
    const ByteSet encrypted = file(folder, "a");
    ASSERT_TRUE(startsWithKindMarker(encrypted));

    // A second encryption finds both files already marked and skips them, and it still reports the
    // run as completed.
    encrypt(QStringLiteral("right"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已加密0个文件，跳过2个（已是加密文件：2）。"));
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("标准模式，加密已完成。"));

    // A wrong password leaves the file byte for byte unchanged; both files are counted as skipped
    // for a password mismatch, and progress still reaches 100.
    decrypt(QStringLiteral("wrong"));
    EXPECT_EQ(file(folder, "a"), encrypted);
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("标准模式，解密已完成。"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已解密0个文件，跳过2个（密码不符：2）。"));
    EXPECT_EQ(progress(), 100);
    // The only message is still the in-place warning from the start.
    EXPECT_EQ(desktop.messages.size(), 1U) << "skips are counted, not announced";
}

TEST_F(FolderTabTest, FastModeRewritesFilesInPlaceAndRestoresThem)
{
    const QString folder = makeFolder("fast");
    chooseInput(folder);
    chooseOutput(path("fast"));
    // Fast mode empties and disables the output box and its button, so the run writes into the
    // input folder.
    click("单选极速模式");
    EXPECT_EQ(text("超级标签1WJ"),
              QStringLiteral("加密文件大小200M以内，覆盖原文件模式!请谨慎操作!"));
    EXPECT_EQ(boxText("文件夹编辑框WJ输出"), QString());
    EXPECT_FALSE(control("文件夹编辑框WJ输出")->isEnabled());
    EXPECT_FALSE(control("按钮sc")->isEnabled());

    QStringList statusesDuringRun;
    desktop.onPause = [&](int) {
        statusesDuringRun << text("超级标签1WJ");
    };
    encrypt(QStringLiteral("快速pass"));
    // Cleared so that later runs do not append to the list.
    desktop.onPause = {};

    // During encryption each status carries the file's position before its name; decryption,
    // below, shows the name alone.
    EXPECT_EQ(statusesDuringRun, QStringList({"1a", "2b"}));
    const ByteSet encrypted = file(folder, "a");
    const ByteSet plain = sampleBytes(1000, 1);
    ASSERT_TRUE(startsWithKindMarker(encrypted));
    // The last 995 bytes of the encrypted file equal plain bytes 5 to 999, so fast mode leaves
    // everything past the first five bytes untouched.
    EXPECT_EQ(ByteSet(encrypted.end() - 995, encrypted.end()),
              ByteSet(plain.begin() + 5, plain.end()));
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("急速模式，加密已完成。"));
    // In fast mode the folder opened after the run is the input folder itself.
    EXPECT_EQ(desktop.openedPaths, QStringList({folder}));

    encrypt(QStringLiteral("快速pass"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已加密0个文件，跳过2个（已是加密文件：2）。"));

    desktop.onPause = [&](int) {
        statusesDuringRun << text("超级标签1WJ");
    };
    statusesDuringRun.clear();
    decrypt(QStringLiteral("快速pass"));
    desktop.onPause = {};
    EXPECT_EQ(statusesDuringRun, QStringList({"a", "b"})) << "decryption shows the name alone";
    EXPECT_EQ(file(folder, "a"), sampleBytes(1000, 1));
    EXPECT_EQ(file(folder, "b"), sampleBytes(3, 2));
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("急速模式，解密已完成。"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已解密2个文件。"));

    // Switching back re-enables the output controls, but the box stays empty.
    click("单选标准模式");
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("标准模式适合所有文件，单个大小100M以内。"));
    EXPECT_TRUE(control("文件夹编辑框WJ输出")->isEnabled());
    EXPECT_TRUE(control("按钮sc")->isEnabled());
    EXPECT_EQ(boxText("文件夹编辑框WJ输出"), QString()) << "the output folder is chosen anew";
}

TEST_F(FolderTabTest, DecryptionSkipsFilesOfTheOtherMode)
{
    const QString folder = makeFolder("mixed");
    chooseInput(folder);
    click("单选极速模式");
    encrypt(QStringLiteral("pw1"));
    click("单选标准模式");
    // The output can only be chosen in standard mode, because fast mode disables its button;
    // choosing the same folder raises the in-place warning, which is cleared here because it is
    // not under test.
    chooseOutput(path("mixed"));
    desktop.messages.clear();
    const ByteSet fastFile = file(folder, "a");

    decrypt(QStringLiteral("pw1"));

    // Standard-mode decryption skips the fast-mode files and leaves them untouched.
    EXPECT_EQ(file(folder, "a"), fastFile);
    EXPECT_EQ(text("标签汇总WJ"),
              QStringLiteral("已解密0个文件，跳过2个（不是本模式加密的文件：2）。"));
}

TEST_F(FolderTabTest, RunsAreRefusedBeforeAnythingIsRead)
{
    const QString folder = makeFolder("refused");
    struct Case
    {
        const char* what;
        QString input;
        QString output;
        QString password;
        QString confirmation;
        const char* button;
        QString status;
    };
    const QString none;
    // Each case breaks exactly one precondition, and each expects its own status text.
    const Case cases[] = {
        {"no input folder", none, folder, "pw", "pw", "图形按钮3", "请先选择输入文件夹!"},
        {"no output folder", folder, none, "pw", "pw", "图形按钮4", "请先选择输出文件夹!"},
        {"input folder gone", folder + "/gone", folder, "pw", "pw", "图形按钮3",
         "输入文件夹不存在，请重新选择！"},
        {"empty password", folder, folder, none, none, "图形按钮3",
         "密码不能为空！请输入密码!可以是字母、数字、符号。"},
        {"empty password, decrypting", folder, folder, none, "pw", "图形按钮4",
         "密码不能为空！请输入正确地密码。解密不需要输入确认密码。"},
        {"confirmation differs", folder, folder, "pw", "pv", "图形按钮3",
         "验证密码不一致,请核对后请重新输入!"},
        {"a character GBK lacks", folder, folder, "pä", "pä", "图形按钮3",
         "密码含有无法识别的字符,请重新输入!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The boxes are set directly rather than through the browser, so a folder that does not
        // exist ("gone") can be given.
        control<QLineEdit>("文件夹编辑框WJ")->setText(c.input);
        control<QLineEdit>("文件夹编辑框WJ输出")->setText(c.output);
        // Cleared so that any file listing caused by this click would show up in the check below.
        control<QLabel>("超级标签2WJ")->clear();
        setPasswords(c.password, c.confirmation);

        click(c.button);

        EXPECT_EQ(text("超级标签1WJ"), c.status);
        EXPECT_EQ(text("超级标签2WJ"), QString()) << "nothing was listed";
        EXPECT_TRUE(modesEnabled());
    }
    // After all the refusals, no file has changed, no folder has been opened and no pause has
    // happened.
    EXPECT_EQ(file(folder, "a"), sampleBytes(1000, 1));
    EXPECT_TRUE(desktop.openedPaths.isEmpty());
    EXPECT_TRUE(desktop.pauses.empty());
}

// Clicks and keys a person makes while a run is busy (here queued by the window system during
// the first pause) are discarded, not held back and replayed when the run ends: a click on
// 解密文件夹 would decrypt the folder again, a second click on 加密文件夹 would find the
// confirmation box emptied, 选择 would open the folder browser, typed keys would land in the
// focused box.
TEST_F(FolderTabTest, InputDuringARunIsDiscardedNotReplayed)
{
    const QString folder = makeFolder("busy");
    chooseInput(folder);
    click("单选极速模式");
    desktop.onPause = [&](int) {
        // The handler clears itself first, so only the first pause queues input.
        desktop.onPause = {};
        for (const char* button : {"图形按钮4", "图形按钮3", "按钮3"})
            queueClick(control(button));
        queueKeys(control("密码确认框WJ"), QStringLiteral("typed"));
    };
    encrypt(QStringLiteral("pw"));
    // A click on the status line afterwards: the window system then hands over whatever it
    // still held back.
    queueClick(control("超级标签1WJ"));
    settle();

    EXPECT_TRUE(startsWithKindMarker(file(folder, "a")));
    EXPECT_TRUE(startsWithKindMarker(file(folder, "b")));
    // A replayed decrypt or encrypt click would open a folder again; a replayed browse click would
    // ask for another folder title.
    EXPECT_EQ(desktop.openedPaths.size(), 1);
    EXPECT_EQ(desktop.folderTitles.size(), 1) << "only the first choice of the input folder";
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("急速模式，加密已完成。"));
    EXPECT_EQ(text("标签汇总WJ"), QStringLiteral("已加密2个文件。"));
    // The queued keys did not reach the confirmation box.
    EXPECT_EQ(boxText("密码确认框WJ"), QString());
    // A screenshot is saved only when CORVANE_SCREENSHOTS names a directory.
    if (const QByteArray dir = qgetenv("CORVANE_SCREENSHOTS"); !dir.isEmpty()) {
        window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/folder_tab.png"));
    }

    // Once the run is over the window takes input again.
    queueClick(control("图形按钮4"));
    settle();
    EXPECT_EQ(text("超级标签1WJ"), QStringLiteral("急速模式，解密已完成。"));
    EXPECT_EQ(file(folder, "a"), sampleBytes(1000, 1));
}

} // namespace
} // namespace corvane::test
