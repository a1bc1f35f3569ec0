// The file tab driven as a person drives it: choose a file, type the passwords, click, answer
// the save dialog; then the bytes on disk and the texts shown are checked.

#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QProgressBar>

#include "format/encrypted_frame.h"
#include "format/file_image.h"
#include "format/text_codecs.h"
#include "platform/busy_guard.h"
#include "platform/picture_button.h"
#include "platform/qt_paths.h"
#include "platform/widget_style.h"
#include "support/queued_input.h"
#include "support/strength_label_check.h"
#include "window_test.h"

namespace corvane::test {
namespace {

const QString kEncryptDone =
    QStringLiteral("加密已完成，请慎重选择是否误覆盖原文件!注意！更改文件名时不要改动后缀名。");
const QString kDecryptDone = QStringLiteral("解密已完成，请慎重选择是否误覆盖原加密文件!。");

bool startsWithKindMarker(const ByteSet& bytes)
{
    return bytes.size() >= KIND_MARKER.size() &&
           asText(ByteView(bytes).first(KIND_MARKER.size())) == KIND_MARKER;
}

class FileTabTest : public WindowTest
{
public:
    // Encrypts `name` with the password through the window; the save dialog answers `output`.
    void encrypt(const std::string& name, const QString& password, const QString& output)
    {
        drop({path(name)});
        type("密码编辑框", password);
        type("密码确认框", password);
        desktop.answerFileDialog(output);
        click("图形按钮1");
    }

    void decrypt(const QString& input, const QString& password, const QString& output)
    {
        drop({input});
        control<QLineEdit>("密码编辑框")->clear();
        type("密码编辑框", password);
        desktop.answerFileDialog(output);
        click("图形按钮2");
    }

    int progress() { return control<QProgressBar>("进度条wj")->value(); }

    void chooseNew(const std::string& name, const ByteSet& content)
    {
        writeFile(name, content);
        drop({path(name)});
    }

    // Leaves an encrypted file chosen, with empty password boxes and a clean record.
    void chooseEncrypted(const std::string& name, const QString& password)
    {
        writeFile("plain-" + name, sampleBytes(300));
        encrypt("plain-" + name, password, path(name));
        std::filesystem::remove(work() / ("plain-" + name));
        desktop.fileDialogs.clear();
        desktop.pauses.clear();
        control<QLineEdit>("密码编辑框")->clear();
        control<QLineEdit>("密码确认框")->clear();
        drop({path(name)});
    }
};

TEST_F(FileTabTest, EncryptsAndDecryptsAFileByteForByte)
{
    const ByteSet original = sampleBytes(1000 * 3 + 7); // not a whole number of blocks
    writeFile("report.doc", original);
    EXPECT_TRUE(control("进度条wj")->isHidden());

    encrypt("report.doc", QStringLiteral("密码abc"), path("report.cvn"));

    const ByteSet image = readFile(path("report.cvn"));
    EXPECT_TRUE(startsWithKindMarker(image));
    EXPECT_GT(image.size(), original.size());
    ASSERT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(desktop.fileDialogs[0].kind, CommonFileDialog::Kind::Save);
    EXPECT_EQ(desktop.fileDialogs[0].proposedName, path("report.doc"));
    EXPECT_EQ(desktop.pauses, (std::vector<int>{500, 500}));
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(text("标签信息框"), kEncryptDone);
    EXPECT_FALSE(control("进度条wj")->isHidden());
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(boxText("编辑框1"), QString());
    EXPECT_EQ(boxText("密邮编辑框2"), QString());
    EXPECT_EQ(text("标签wj"), QStringLiteral("文件大小：0M"));
    EXPECT_EQ(window.fileDialog().fileName, path("report.cvn")); // the saved file is current
    EXPECT_EQ(readFile(path("report.doc")), original);           // the input is untouched

    decrypt(path("report.cvn"), QStringLiteral("密码abc"), path("report-back.doc"));

    EXPECT_EQ(readFile(path("report-back.doc")), original);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(text("标签信息框"), kDecryptDone);
    EXPECT_EQ(textColour(control("标签信息框")), QColor(255, 0, 0));
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(boxText("编辑框1"), QString());
}

// The label beside the confirmation box follows the password as it is typed, for a file-tab
// file: each guess there costs one key set-up, so only long passwords are strong. It only
// informs: a weak password still encrypts.
TEST_F(FileTabTest, StrengthLabelFollowsThePasswordAndBlocksNothing)
{
    auto* label = control<QLabel>("标签强度");
    expectStrengthLabel(label, QString());
    const struct
    {
        const char* password;
        const char* level;
    } cases[] = {
        {"abc", "弱"},
        {"Password1", "弱"},
        {"谶鬻黥縻", "一般"}, // four rare characters
        {"kx9mQ2pL", "一般"},
        {"kx9mQ2pL7vRt#w", "强"},
        // Chinese passwords by what they are made of, not by their characters' count
        {"我爱你一生一世", "弱"},
        {"张伟1990", "弱"},
        {"钢琴橘子潜水艇邮票", "强"},
        {"琥珀蜻蜓朔漠鲸歌", "强"},
    };
    for (const auto& c : cases) {
        control<QLineEdit>("密码编辑框")->clear();
        type("密码编辑框", QString::fromUtf8(c.password));
        SCOPED_TRACE(c.password);
        expectStrengthLabel(label, QString::fromUtf8(c.level));
    }
    control<QLineEdit>("密码编辑框")->clear();
    expectStrengthLabel(label, QString());

    type("密码编辑框", QStringLiteral("abc"));
    EXPECT_EQ(label->text(), QStringLiteral("强度：弱（不到 1 秒可猜出）"));
    // The confirmation box has no say in it.
    type("密码确认框", QStringLiteral("kx9mQ2pL7vRt#w"));
    EXPECT_EQ(label->text(), QStringLiteral("强度：弱（不到 1 秒可猜出）"));

    writeFile("weak.txt", sampleBytes(100));
    control<QLineEdit>("密码编辑框")->clear();
    control<QLineEdit>("密码确认框")->clear();
    encrypt("weak.txt", QStringLiteral("abc"), path("weak.cvn"));
    EXPECT_EQ(text("标签信息框"), kEncryptDone);
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_TRUE(startsWithKindMarker(readFile(path("weak.cvn"))));
    expectStrengthLabel(label, boxText("密码编辑框").isEmpty() ? QString() : QStringLiteral("弱"));
}

// A full box takes no more of what is typed: the label says so at once, for either box, and
// goes back to the strength when a character is taken away.
TEST_F(FileTabTest, StrengthLabelSaysWhenABoxIsFull)
{
    auto* label = control<QLabel>("标签强度");
    type("密码编辑框", QString(21, QLatin1Char('k')));
    expectStrengthLabel(label, QStringLiteral("弱"));
    type("密码编辑框", QStringLiteral("xyz"));
    EXPECT_EQ(boxText("密码编辑框").size(), 22);
    EXPECT_EQ(label->text(), QStringLiteral("已到上限：最多22个字符"));
    control<QLineEdit>("密码编辑框")->backspace();
    EXPECT_NE(label->text(), QStringLiteral("已到上限：最多22个字符"));
    type("密码确认框", QString(23, QChar(0x91D1))); // 金
    EXPECT_EQ(label->text(), QStringLiteral("已到上限：最多22个字符"));
}

TEST_F(FileTabTest, EmptyFileRoundTrips)
{
    writeFile("empty.txt", {});
    encrypt("empty.txt", QStringLiteral("abc"), path("empty.cvn"));
    decrypt(path("empty.cvn"), QStringLiteral("abc"), path("empty.back"));
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_TRUE(readFile(path("empty.back")).empty());
    EXPECT_TRUE(QFileInfo::exists(path("empty.back")));
}

TEST_F(FileTabTest, SavingOverTheInputReplacesItWhole)
{
    const ByteSet original = sampleBytes(40000);
    writeFile("photo.jpg", original);

    drop({path("photo.jpg")});
    type("密码编辑框", QStringLiteral("secret"));
    type("密码确认框", QStringLiteral("secret"));
    desktop.acceptProposedName();
    click("图形按钮1");
    const ByteSet image = readFile(path("photo.jpg"));
    EXPECT_TRUE(startsWithKindMarker(image));

    drop({path("photo.jpg")});
    desktop.acceptProposedName();
    click("图形按钮2");
    EXPECT_EQ(readFile(path("photo.jpg")), original);
    EXPECT_EQ(listing(), QStringList{QStringLiteral("photo.jpg")}); // no temporary file left
}

// An output is no more readable than its source, in both directions: a new file takes the
// source's bits, a file it replaces loses those the source lacks.
TEST_F(FileTabTest, OutputsAreNoMoreReadableThanTheirSource)
{
    const auto permissionsOf = [](const std::string& name) {
        struct stat info = {};
        EXPECT_EQ(::stat((work() / name).c_str(), &info), 0) << name;
        return info.st_mode & 0777;
    };
    const ByteSet content = sampleBytes(500);
    writeFile("secret.txt", content);
    ASSERT_EQ(::chmod((work() / "secret.txt").c_str(), 0600), 0);
    encrypt("secret.txt", QStringLiteral("abc"), path("secret.cvn"));
    EXPECT_EQ(permissionsOf("secret.cvn"), 0600U);
    writeFile("older.txt", asBytes("an older file"));
    ASSERT_EQ(::chmod((work() / "older.txt").c_str(), 0644), 0);

    for (const std::string output : {"new.txt", "older.txt"}) {
        decrypt(path("secret.cvn"), QStringLiteral("abc"), path(output));
        EXPECT_EQ(readFile(path(output)), content) << output;
    }
    EXPECT_TRUE(desktop.messages.empty()) << desktop.messageTexts().join('\n').toStdString();
    EXPECT_EQ(permissionsOf("new.txt"), 0600U);
    EXPECT_EQ(permissionsOf("older.txt"), 0600U);
}

TEST_F(FileTabTest, SaveThroughASymlinkWritesTheFileItNames)
{
    writeFile("plain.txt", sampleBytes(100));
    writeFile("target.bin", {});
    std::filesystem::create_symlink("target.bin", work() / "link.bin");

    encrypt("plain.txt", QStringLiteral("abc"), path("link.bin"));

    EXPECT_TRUE(std::filesystem::is_symlink(work() / "link.bin"));
    EXPECT_TRUE(startsWithKindMarker(readFile(path("target.bin"))));
}

TEST_F(FileTabTest, CancelledSaveWritesNothingAndKeepsTheCompletedText)
{
    writeFile("notes.txt", sampleBytes(500));
    const QStringList before = listing();
    drop({path("notes.txt")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    desktop.cancelFileDialog();
    click("图形按钮1");

    EXPECT_EQ(listing(), before);
    EXPECT_EQ(text("标签信息框"), kEncryptDone);
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(boxText("编辑框1"), path("notes.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("notes.txt"));
}

TEST_F(FileTabTest, FailedWriteLeavesInputBoxesAndCurrentFile)
{
    const ByteSet original = sampleBytes(700);
    writeFile("keep.txt", original);
    writeFile("not-a-folder", sampleBytes(3));
    const QStringList before = listing();

    encrypt("keep.txt", QStringLiteral("abc"), path("not-a-folder") + QStringLiteral("/out.cvn"));

    // The same text as the command line's for this failure, naming the file it could not make.
    EXPECT_EQ(
        desktop.messageTexts(),
        QStringList{QStringLiteral("写入失败（保存位置的文件夹不存在），没有写入任何文件：\n") +
                    path("not-a-folder") + QStringLiteral("/out.cvn")});
    EXPECT_EQ(text("标签信息框"),
              QStringLiteral("写入失败（保存位置的文件夹不存在），没有写入任何文件。"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(readFile(path("keep.txt")), original);
    EXPECT_EQ(boxText("编辑框1"), path("keep.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("keep.txt"));
    EXPECT_EQ(window.fileDialog().fileName, path("keep.txt"));
}

// The address space this process holds now (VmSize), in bytes.
rlim_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    }
    return 0;
}

// Every refusal: the boxes as a person left them, one click, the text or message shown, and
// nothing written anywhere.
struct Refusal
{
    const char* name;
    const char* button; // 图形按钮1 encrypts, 图形按钮2 decrypts
    std::function<void(FileTabTest&)> prepare;
    const char* password;
    const char* confirmation;
    const char* status;  // expected status text, or nullptr when a message box is expected
    const char* message; // expected message box text (one ending in "：\n" goes on with the
                         // current file), or nullptr
    bool hint;           // the hint arrow shows
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const Refusal& c, std::ostream* out)
{
    *out << c.name;
}

class FileTabRefusalTest : public FileTabTest, public ::testing::WithParamInterface<Refusal>
{
};

TEST_P(FileTabRefusalTest, RefusesAndWritesNothing)
{
    const Refusal& row = GetParam();
    if (row.prepare)
        row.prepare(*this);
    const QStringList before = listing();
    type("密码编辑框", QString::fromUtf8(row.password));
    type("密码确认框", QString::fromUtf8(row.confirmation));

    click(row.button);

    EXPECT_EQ(listing(), before);
    EXPECT_TRUE(desktop.fileDialogs.empty()) << "no save dialog after a refusal";
    if (row.message) {
        // A message about the file itself names it on a line of its own.
        QString message = QString::fromUtf8(row.message);
        if (message.endsWith(QStringLiteral("：\n")))
            message += boxText("编辑框1");
        EXPECT_EQ(desktop.messageTexts(), QStringList{message});
    } else {
        EXPECT_TRUE(desktop.messages.empty());
    }
    if (row.status) {
        EXPECT_EQ(text("标签信息框"), QString::fromUtf8(row.status));
    }
    EXPECT_NE(text("标签信息框"), kEncryptDone);
    EXPECT_NE(text("标签信息框"), kDecryptDone);
    EXPECT_EQ(control("图片框提示1")->isVisible(), row.hint);
}

const auto chooseSample = [](FileTabTest& t) {
    t.chooseNew("sample.txt", sampleBytes(200));
};
const auto chooseEncryptedAbc = [](FileTabTest& t) {
    t.chooseEncrypted("locked.cvn", QStringLiteral("abc"));
};

INSTANTIATE_TEST_SUITE_P(
    Refusals, FileTabRefusalTest,
    ::testing::Values(
        Refusal{"EncryptWithoutFile", "图形按钮1", nullptr, "abc", "abc",
                "请将要加密或解密的文件拖入软件窗口任意位置,或点击选择‘选择.文件’.", nullptr, true},
        Refusal{"EncryptEmptyPassword", "图形按钮1", chooseSample, "", "",
                "密码不能为空！请输入密码!可以是字母、数字、符号。", nullptr, true},
        Refusal{"PasswordOutsideGbk", "图形按钮1", chooseSample, "กขค", "กขค",
                "密码含有无法识别的字符,请重新输入!", nullptr, false},
        // The length is judged before the confirmation.
        Refusal{"TwoLettersAndMismatch", "图形按钮1", chooseSample, "ab", "xy",
                "密码不能小于3位,可以是字母、数字、符号,请重新输入!", nullptr, false},
        Refusal{"OneChineseCharacter", "图形按钮1", chooseSample, "密", "密",
                "密码不能小于3位,可以是字母、数字、符号,请重新输入!", nullptr, false},
        Refusal{"ConfirmationDiffers", "图形按钮1", chooseSample, "abc", "abd",
                "验证密码不一致,请核对后请重新输入!", nullptr, false},
        Refusal{"AlreadyEncrypted", "图形按钮1",
                [](FileTabTest& t) {
                    const ByteSet content =
                        joinBytes({asBytes("header "), asBytes(KIND_MARKER), asBytes(" trailer")});
                    t.chooseNew("has-marker.bin", content);
                },
                "abc", "abc", nullptr, "该文件已是加密文件，重复加密会导致解密出错！", false},
        Refusal{"EncryptMissingFile", "图形按钮1",
                [](FileTabTest& t) {
                    t.chooseNew("gone.txt", sampleBytes(5));
                    std::filesystem::remove(FileTabTest::work() / "gone.txt");
                },
                "abc", "abc", nullptr, "文件不存在：\n", false},
        Refusal{"DecryptWithoutFile", "图形按钮2", nullptr, "abc", "",
                "请将要加密或解密的文件拖入软件窗口任意位置,或点击选择文件选择.", nullptr, true},
        // The marker is tested before the password.
        Refusal{"DecryptPlainFile", "图形按钮2", chooseSample, "", "", nullptr,
                "该文件不是本程序所加密的文件！或是未加密文件。", false},
        Refusal{"DecryptEmptyPassword", "图形按钮2", chooseEncryptedAbc, "", "",
                "密码不能为空！请输入正确地密码。解密不需要输入确认密码。", nullptr, true},
        Refusal{"DecryptWrongPassword", "图形按钮2", chooseEncryptedAbc, "abd", "", nullptr,
                "输入的密码错误！", false},
        Refusal{"DecryptDamagedFile", "图形按钮2",
                [](FileTabTest& t) {
                    t.chooseEncrypted("damaged.cvn", QStringLiteral("abc"));
                    ByteSet image = FileTabTest::readFile(FileTabTest::path("damaged.cvn"));
                    image[image.size() - 20] ^= 0x01;
                    FileTabTest::writeFile("damaged.cvn", image);
                },
                "abc", "", "文件已损坏或不完整，无法解密！没有写入任何文件。",
                "文件已损坏或不完整，无法解密！没有写入任何文件。", false},
        Refusal{"DecryptTruncatedFile", "图形按钮2",
                [](FileTabTest& t) {
                    t.chooseEncrypted("cut.cvn", QStringLiteral("abc"));
                    ByteSet image = FileTabTest::readFile(FileTabTest::path("cut.cvn"));
                    image.resize(image.size() - 1);
                    FileTabTest::writeFile("cut.cvn", image);
                },
                "abc", "", "文件已损坏或不完整，无法解密！没有写入任何文件。",
                "文件已损坏或不完整，无法解密！没有写入任何文件。", false},
        // Decryption has no size limit: a file larger than any the tab writes is judged by its
        // first bytes, without being read whole.
        Refusal{"DecryptLargerThanAnyImage", "图形按钮2",
                [](FileTabTest& t) {
                    FileTabTest::makeSparseFile("huge.cvn", kLargestFrameAImage + 1);
                    t.drop({FileTabTest::path("huge.cvn")});
                },
                "abc", "", nullptr, "该文件不是本程序所加密的文件！或是未加密文件。", false}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(FileTabTest, DecryptionNeedsNoMinimumLength)
{
    writeFile("short.txt", sampleBytes(64));
    // A one-letter password can only come from elsewhere; the check block alone judges it.
    encrypt("short.txt", QStringLiteral("abc"), path("short.cvn"));
    decrypt(path("short.cvn"), QStringLiteral("a"), path("short.out"));
    EXPECT_EQ(desktop.messageTexts(), QStringList{QStringLiteral("输入的密码错误！")});
}

TEST_F(FileTabTest, StatusStaysRedForLaterEncryptions)
{
    writeFile("a.txt", sampleBytes(50));
    encrypt("a.txt", QStringLiteral("abc"), path("a.cvn"));
    decrypt(path("a.cvn"), QStringLiteral("abc"), path("a.back"));
    encrypt("a.back", QStringLiteral("abc"), path("a2.cvn"));
    EXPECT_EQ(text("标签信息框"), kEncryptDone);
    EXPECT_EQ(textColour(control("标签信息框")), QColor(255, 0, 0));
}

// Size limits at the gate, on sparse files: 100 whole megabytes pass to the save dialog (which
// the fake cancels), 101 are refused before anything is read.
TEST_F(FileTabTest, LargestFileReachesTheSaveDialog)
{
    makeSparseFile("big.bin", 101 * kMiB - 1);
    drop({path("big.bin")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    QStringList statusAtPause;
    desktop.onPause = [&](int) {
        statusAtPause << text("标签信息框");
    };
    desktop.cancelFileDialog();
    click("图形按钮1");

    EXPECT_EQ(text("标签wj"), QStringLiteral("文件大小：100M"));
    EXPECT_EQ(statusAtPause.value(0),
              QStringLiteral("文件大于10M，高强度加密较慢，正在加密请稍等..."));
    ASSERT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(text("标签信息框"), kEncryptDone);
    EXPECT_EQ(listing(), QStringList{QStringLiteral("big.bin")});
}

TEST_F(FileTabTest, FileOfHundredAndOneMegabytesIsRefused)
{
    makeSparseFile("bigger.bin", 101 * kMiB);
    drop({path("bigger.bin")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    click("图形按钮1");

    EXPECT_EQ(text("标签wj"), QStringLiteral("文件大小：101M"));
    EXPECT_EQ(text("标签信息框"), QStringLiteral("文件大于100M，无法进行高强度加密。"));
    EXPECT_TRUE(desktop.pauses.empty());
    EXPECT_TRUE(desktop.fileDialogs.empty());
}

TEST_F(FileTabTest, SlowNoticeStartsAboveTenWholeMegabytes)
{
    for (const auto& [size, expectNotice] :
         {std::pair{11 * kMiB - 1, false}, std::pair{11 * kMiB, true}}) {
        makeSparseFile("mid.bin", size);
        drop({path("mid.bin")});
        control<QLineEdit>("密码编辑框")->setText(QStringLiteral("abc"));
        control<QLineEdit>("密码确认框")->setText(QStringLiteral("abc"));
        QString statusAtFirstPause;
        desktop.onPause = [&](int) {
            if (statusAtFirstPause.isEmpty())
                statusAtFirstPause = text("标签信息框");
        };
        click("图形按钮1"); // the save dialog is not scripted: cancelled
        const QString notice = QStringLiteral("文件大于10M，高强度加密较慢，正在加密请稍等...");
        EXPECT_EQ(statusAtFirstPause == notice, expectNotice) << size;
    }
}

// Each tab works on the file its own box shows. The mail tab's 选择文件 does not change what
// the file tab reads or proposes to overwrite, and the other way round.
TEST_F(FileTabTest, EachTabWorksOnTheFileItsBoxShows)
{
    const ByteSet small = sampleBytes(10, 1);
    writeFile("small.txt", small);
    makeSparseFile("huge.bin", 120 * kMiB);
    desktop.answerFileDialog(path("small.txt"));
    click("按钮1");
    desktop.answerFileDialog(path("huge.bin"));
    click("按钮2");
    desktop.fileDialogs.clear();

    // The mail tab reads its own file: too large.
    control<QLineEdit>("密邮公钥编辑框1")
        ->setText(QString::fromLatin1(asText(derivePublicKey(asBytes("abcdefg")))));
    click("图形按钮密邮1");
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("文件大于100M，无法进行高强度加密。"));

    // The file tab reads the small file and proposes it as the name to save under.
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    desktop.acceptProposedName();
    click("图形按钮1");
    ASSERT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(desktop.fileDialogs[0].proposedName, path("small.txt"));
    EXPECT_EQ(text("标签信息框"), kEncryptDone);
    EXPECT_TRUE(startsWithKindMarker(readFile(path("small.txt"))));

    // The mail tab, given a file of its own, proposes that one.
    writeFile("letter.txt", sampleBytes(20, 2));
    desktop.answerFileDialog(path("letter.txt"));
    click("按钮2");
    desktop.fileDialogs.clear();
    desktop.cancelFileDialog();
    click("图形按钮密邮1");
    ASSERT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_EQ(desktop.fileDialogs[0].proposedName, path("letter.txt"));

    decrypt(path("small.txt"), QStringLiteral("abc"), path("small.back"));
    EXPECT_EQ(readFile(path("small.back")), small);
}

// A name that is not UTF-8, dropped or chosen in the dialog, reaches the file as it is on
// disk: the file is encrypted in place and decrypted back, nothing else is made.
TEST_F(FileTabTest, NamesThatAreNotUtf8AreKeptExactly)
{
    const std::string name = "bad-\xFF\xFE.txt";
    const ByteSet original = sampleBytes(300);
    writeFile(name, original);
    const QString exact = fromFsPath(work() / name);
    ASSERT_EQ(toFsPath(exact), work() / name);

    // Dropped: the URL carries the bytes percent-encoded.
    const QByteArray folder = QByteArray(work().c_str()).toPercentEncoding("/");
    dropUrls({QUrl(QStringLiteral("file://%1/bad-%FF%FE.txt").arg(QString::fromLatin1(folder)))});
    EXPECT_EQ(boxText("编辑框1"), exact);
    EXPECT_EQ(boxText("密邮编辑框2"), exact);
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    desktop.acceptProposedName();
    click("图形按钮1");
    EXPECT_EQ(text("标签信息框"), kEncryptDone) << desktop.messageTexts().join('\n').toStdString();
    EXPECT_TRUE(startsWithKindMarker(readFile(exact)));

    // Chosen in the dialog (which answers with the exact path), then decrypted in place.
    desktop.answerFileDialog(exact);
    click("按钮1");
    control<QLineEdit>("密码确认框")->clear();
    desktop.acceptProposedName();
    click("图形按钮2");
    EXPECT_EQ(text("标签信息框"), kDecryptDone) << desktop.messageTexts().join('\n').toStdString();
    EXPECT_EQ(readFile(exact), original);
    const auto entries = std::filesystem::directory_iterator(work());
    EXPECT_EQ(std::distance(begin(entries), end(entries)), 1);
}

TEST_F(FileTabTest, ProgressAndStatusArePaintedDuringPauses)
{
    writeFile("p.txt", sampleBytes(10));
    drop({path("p.txt")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    std::vector<int> positions;
    desktop.onPause = [&](int) {
        positions.push_back(progress());
        EXPECT_TRUE(control("进度条wj")->isVisible());
        EXPECT_TRUE(window.busy().isBusy());
    };
    click("图形按钮1");
    EXPECT_EQ(positions, (std::vector<int>{20, 40}));
    EXPECT_FALSE(window.busy().isBusy());
}

// The bar moves at every step of the work, not only at its end.
TEST_F(FileTabTest, ProgressFollowsEachStep)
{
    writeFile("steps.txt", sampleBytes(100));
    std::vector<int> positions;
    QObject::connect(qobject_cast<QProgressBar*>(control("进度条wj")), &QProgressBar::valueChanged,
                     [&positions](int value) { positions.push_back(value); });

    encrypt("steps.txt", QStringLiteral("abc"), path("steps.cvn"));
    EXPECT_EQ(positions, (std::vector{20, 40, 60, 80, 100}));

    positions.clear();
    decrypt(path("steps.cvn"), QStringLiteral("abc"), path("steps.back"));
    EXPECT_EQ(positions, (std::vector{20, 40, 70, 100}));
}

// A password hash needs 64 MiB. When the memory is not there the user is told, the program
// goes on and nothing is written, in encryption and in decryption on the file and mail tabs.
// The shortage is made real by capping the address space just above what the process holds,
// for the one click; each case types a password no other test hashes, so its hash must be
// computed anew.
TEST_F(FileTabTest, MemoryShortageIsToldAndWritesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "address-space limits do not mix with AddressSanitizer";
#endif
    const ByteSet original = sampleBytes(100);
    writeFile("short.txt", original);
    writeFile("plain.txt", sampleBytes(50, 3));
    encrypt("plain.txt", QStringLiteral("abc"), path("sealed.cvn"));
    const ByteSet sealed = readFile(path("sealed.cvn"));
    ASSERT_TRUE(startsWithKindMarker(sealed));

    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* button;
        const char* status;
    };
    const Case cases[] = {
        {"file tab encryption",
         [&] {
             drop({path("short.txt")});
             type("密码编辑框", QStringLiteral("no-memory-for-me"));
             type("密码确认框", QStringLiteral("no-memory-for-me"));
         },
         "图形按钮1", "标签信息框"},
        {"file tab decryption",
         [&] {
             drop({path("sealed.cvn")});
             control<QLineEdit>("密码编辑框")->clear();
             type("密码编辑框", QStringLiteral("no-memory-to-decrypt"));
         },
         "图形按钮2", "标签信息框"},
        {"mail tab decryption",
         [&] {
             showTab(1);
             drop({path("sealed.cvn")});
             click("密邮单选框2解密");
             type("密邮密码编辑框2", QStringLiteral("no-memory-for-mail"));
         },
         "图形按钮密邮2", "标签信息框2"},
    };
    for (const Case& c : cases) {
        c.prepare();
        desktop.messages.clear();
        desktop.acceptProposedName();
        const QStringList before = listing();

        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
        rlimit capped = saved;
        capped.rlim_cur = addressSpaceInUse() + 32 * 1024 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &capped), 0);
        click(c.button);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);

        EXPECT_TRUE(desktop.messageTexts().contains(kOutOfMemoryText)) << c.name;
        EXPECT_EQ(text(c.status), kOutOfMemoryText) << c.name;
        EXPECT_EQ(listing(), before) << c.name;
        EXPECT_EQ(readFile(path("short.txt")), original) << c.name;
        EXPECT_EQ(readFile(path("sealed.cvn")), sealed) << c.name;
        EXPECT_FALSE(window.busy().isBusy()) << c.name;
    }
}

// A second click delivered while a handler runs (here: from inside its pause) starts nothing.
TEST_F(FileTabTest, NoSecondHandlerWhileBusy)
{
    writeFile("q.txt", sampleBytes(10));
    drop({path("q.txt")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    int nested = 0;
    desktop.onPause = [&](int) {
        if (nested++ == 0) {
            control<PictureButton>("图形按钮2")->click();
            drop({path("q.txt")});
        }
    };
    click("图形按钮1");
    EXPECT_EQ(desktop.pauses.size(), 2U); // only the first handler's two pauses
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(desktop.fileDialogs.size(), 1U);
}

// Clicks a person makes while the file tab is busy (queued by the window system during the
// first pause, as a double click on 点击加密 or a click on 点击解密 would be) are discarded:
// once the user has cancelled the save dialog, no second run asks again and writes the file.
TEST_F(FileTabTest, InputDuringARunIsDiscardedNotReplayed)
{
    const ByteSet original = sampleBytes(10);
    writeFile("q.txt", original);
    drop({path("q.txt")});
    type("密码编辑框", QStringLiteral("abc"));
    type("密码确认框", QStringLiteral("abc"));
    desktop.cancelFileDialog();
    desktop.answerFileDialog(path("second.cvn"));
    desktop.onPause = [&](int) {
        desktop.onPause = {};
        queueClick(control("图形按钮1"));
        queueClick(control("图形按钮2"));
    };
    click("图形按钮1");
    // A click on the status line afterwards: the window system then hands over whatever it
    // still held back.
    queueClick(control("标签信息框"));
    settle();

    EXPECT_EQ(desktop.fileDialogs.size(), 1U);
    EXPECT_TRUE(desktop.messages.empty()) << desktop.messageTexts().join('\n').toStdString();
    EXPECT_EQ(listing(), QStringList{QStringLiteral("q.txt")});
    EXPECT_EQ(readFile(path("q.txt")), original);

    // Once the run is over the window takes clicks again.
    queueClick(control("图形按钮1"));
    settle();
    EXPECT_EQ(desktop.fileDialogs.size(), 2U);
    EXPECT_TRUE(startsWithKindMarker(readFile(path("second.cvn"))));
}

} // namespace
} // namespace corvane::test
