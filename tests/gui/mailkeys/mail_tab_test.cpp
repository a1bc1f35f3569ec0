#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <algorithm>

#include <sys/stat.h>

#include "format/encrypted_frame.h"
#include "format/mail_image.h"
#include "format/text_codecs.h"
#include "platform/widget_style.h"
#include "window_test.h"

namespace corvane::test {
namespace {

const QString kEncryptionCompleted =
    QStringLiteral("加密已完成，请慎重选择是否误覆盖原文件!注意！更改文件名时不要改动后缀名。");
const QString kWrongKey = QStringLiteral("请使用正确的公钥，非正确的公钥加密后会造成，无法解密！");

class MailTabTest : public WindowTest
{
protected:
    MailTabTest() { showTab(1); }

    // Chooses a file of the working directory with the mail tab's "选择文件" button.
    void choose(const std::string& name)
    {
        desktop.answerFileDialog(path(name));
        click("按钮2");
    }

    // Pastes text into the public-key box, as a paste inserts it.
    void paste(const QString& text) { control<QLineEdit>("密邮公钥编辑框1")->insert(text); }

    void chooseDecryption(const QString& password)
    {
        click("密邮单选框2解密");
        type("密邮密码编辑框2", password);
    }

    int progress() { return control<QProgressBar>("进度条my")->value(); }
};

// The whole path through the windows: a key made on the key tab encrypts on the mail tab and
// the private password decrypts, byte for byte.
TEST_F(MailTabTest, KeyFromKeyTabEncryptsAndPrivatePasswordDecrypts)
{
    const QString privatePassword = QStringLiteral("邮件 pass");
    showTab(3);
    type("私钥密码编辑框", privatePassword);
    click("点击生成公钥");
    click("点击复制公钥");
    ASSERT_EQ(desktop.clipboard.size(), 1);

    const ByteSet content = sampleBytes(1000 + 37);
    writeFile("report.doc", content);
    showTab(1);
    std::vector<int> positions; // the bar moves at every step of the work
    QObject::connect(qobject_cast<QProgressBar*>(control("进度条my")), &QProgressBar::valueChanged,
                     [&positions](int value) { positions.push_back(value); });
    choose("report.doc");
    // Mail clients wrap long keys: the line breaks are not part of the key.
    QString key = desktop.clipboard.front();
    key.insert(40, QStringLiteral("\r\n"));
    paste(key + QStringLiteral(" "));
    desktop.acceptProposedName();
    click("图形按钮密邮1");

    EXPECT_EQ(text("标签信息框2"), kEncryptionCompleted);
    EXPECT_EQ(positions, (std::vector{20, 40, 50, 70, 80, 100}));
    EXPECT_EQ(text("标签my"), QStringLiteral("文件大小：0M"));
    EXPECT_TRUE(boxText("密邮编辑框2").isEmpty());
    EXPECT_TRUE(boxText("编辑框1").isEmpty());
    const ByteSet image = readFile(path("report.doc"));
    EXPECT_EQ(image.size(), mailImageSize(content.size(), 9));
    EXPECT_TRUE(desktop.messages.empty()) << desktop.messageTexts().join('\n').toStdString();

    choose("report.doc");
    positions.clear();
    chooseDecryption(privatePassword);
    EXPECT_TRUE(boxText("密邮公钥编辑框1").isEmpty());
    desktop.answerFileDialog(path("report.out"));
    click("图形按钮密邮2");

    EXPECT_EQ(readFile(path("report.out")), content);
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("解密已完成，请慎重选择是否误覆盖原加密文件!。"));
    EXPECT_EQ(textColour(control("标签信息框2")), QColor(255, 0, 0));
    // Between its fixed positions the bar moves with the bytes read, never back.
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    std::erase_if(positions, [](int at) { return at > 20 && at < 60; });
    EXPECT_EQ(positions, (std::vector{20, 60, 70, 90, 100}));
    EXPECT_TRUE(desktop.messages.empty()) << desktop.messageTexts().join('\n').toStdString();
    // After a decryption the saved output is the current file; the path box keeps the input.
    EXPECT_EQ(window.fileDialog().fileName, path("report.out"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("report.doc"));
}

TEST_F(MailTabTest, WrongPrivatePasswordOrDamagedFileWritesNothing)
{
    const ByteSet image = mailEncryptImage(sampleBytes(100), asBytes("right pass"), cipher);
    writeFile("mail.bin", image);
    ByteSet damaged = image;
    damaged[damaged.size() - 30] ^= 0x40;
    writeFile("damaged.bin", damaged);
    choose("mail.bin");
    chooseDecryption(QStringLiteral("wrong pass"));
    click("图形按钮密邮2");
    EXPECT_EQ(desktop.messageTexts(), QStringList{QStringLiteral("输入的私钥密码不正确！")});
    EXPECT_EQ(desktop.fileDialogs.size(), 1U); // the choice, no save dialog
    EXPECT_EQ(readFile(path("mail.bin")), image);

    // A layer that does not authenticate: the failure replaces the "completed" text.
    desktop.messages.clear();
    choose("damaged.bin");
    control<QLineEdit>("密邮密码编辑框2")->setText(QStringLiteral("right pass"));
    click("图形按钮密邮2");
    const QString damagedText = QStringLiteral("文件已损坏或不完整，无法解密！没有写入任何文件。");
    EXPECT_EQ(desktop.messageTexts(), QStringList{damagedText});
    EXPECT_EQ(text("标签信息框2"), damagedText);
    EXPECT_EQ(desktop.fileDialogs.size(), 2U); // the two choices, no save dialog
    EXPECT_EQ(readFile(path("damaged.bin")), damaged);
}

// A new decrypted file is no more readable than the encrypted one, as cp makes a copy.
TEST_F(MailTabTest, DecryptedFileTakesThePermissionsOfItsSource)
{
    const ByteSet content = sampleBytes(100);
    writeFile("mail.bin", mailEncryptImage(content, asBytes("right pass"), cipher));
    ASSERT_EQ(::chmod((work() / "mail.bin").c_str(), 0600), 0);
    choose("mail.bin");
    chooseDecryption(QStringLiteral("right pass"));
    desktop.answerFileDialog(path("mail.out"));
    click("图形按钮密邮2");
    EXPECT_EQ(readFile(path("mail.out")), content);
    struct stat info = {};
    ASSERT_EQ(::stat((work() / "mail.out").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(MailTabTest, EncryptionRefusals)
{
    const ByteSet goodKey = derivePublicKey(asBytes("abcdefg"));
    writeFile("plain.txt", sampleBytes(50));
    ByteSet alreadyEncrypted = sampleBytes(50);
    const ByteView marker = asBytes(KIND_MARKER);
    alreadyEncrypted.insert(alreadyEncrypted.begin() + 10, marker.begin(), marker.end());
    writeFile("embedded.bin", alreadyEncrypted);

    struct Row
    {
        const char* name;
        std::string file; // chosen before the click unless empty
        bool decryptChoice;
        QString key;
        QString status;  // expected status text
        QString message; // expected message box, if any
    };
    const QString validKey = QString::fromLatin1(asText(goodKey));
    const Row rows[] = {
        {"no file",
         "",
         false,
         validKey,
         QStringLiteral("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择‘选择.文件’."),
         {}},
        {"decryption chosen",
         "plain.txt",
         true,
         {},
         QStringLiteral("私钥密码仅用于解密，加密请选择公钥选项！"),
         {}},
        {"no key",
         "plain.txt",
         false,
         {},
         QStringLiteral("密码不能为空！请将公钥复制粘贴到，公钥密码框。"),
         {}},
        {"31 characters", "plain.txt", false, validKey.left(31), kWrongKey, {}},
        {"foreign character",
         "plain.txt",
         false,
         validKey.left(40) + QStringLiteral("!") + validKey.mid(41),
         kWrongKey,
         {}},
        {"key of a 4-byte password",
         "plain.txt",
         false,
         QString::fromLatin1(asText(derivePublicKey(asBytes("abcd")))),
         kWrongKey,
         {}},
        {"already encrypted",
         "embedded.bin",
         false,
         validKey,
         {},
         QStringLiteral("该文件已是加密文件，重复加密会导致解密出错！")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.messages.clear();
        click(row.decryptChoice ? "密邮单选框2解密" : "密邮单选框1加密");
        control<QLineEdit>("密邮编辑框2")->clear();
        if (!row.file.empty())
            choose(row.file);
        control<QLineEdit>("密邮公钥编辑框1")->setText(row.key);
        control<QLabel>("标签信息框2")->clear();
        const std::size_t dialogs = desktop.fileDialogs.size();
        click("图形按钮密邮1");
        if (!row.status.isEmpty()) {
            EXPECT_EQ(text("标签信息框2"), row.status);
        }
        EXPECT_EQ(desktop.messageTexts(),
                  row.message.isEmpty() ? QStringList{} : QStringList{row.message});
        EXPECT_EQ(desktop.fileDialogs.size(), dialogs); // never asked where to save
    }
    EXPECT_EQ(readFile(path("plain.txt")), sampleBytes(50));
    EXPECT_FALSE(control("图片框提示2")->isHidden());
}

TEST_F(MailTabTest, SizeIsMeasuredOnTheFileThatIsEncrypted)
{
    const QString key = QString::fromLatin1(asText(derivePublicKey(asBytes("abcdefg"))));
    makeSparseFile("huge.bin", 101 * kMiB);
    choose("huge.bin");
    paste(key);
    click("图形按钮密邮1");
    EXPECT_EQ(text("标签my"), QStringLiteral("文件大小：101M"));
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("文件大于100M，无法进行高强度加密。"));

    // Above 10 whole megabytes the tab warns when encryption starts (this file is refused by
    // its marker afterwards, so the warning stays on the status line).
    makeSparseFile("large.bin", 11 * kMiB);
    {
        const ByteView marker = asBytes(KIND_MARKER);
        ByteSet head(marker.begin(), marker.end());
        std::FILE* file = std::fopen((work() / "large.bin").c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fwrite(head.data(), 1, head.size(), file);
        std::fclose(file);
    }
    choose("large.bin");
    click("图形按钮密邮1");
    EXPECT_EQ(text("标签my"), QStringLiteral("文件大小：11M"));
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("文件大于10M，高强度邮件加密比较慢。"));
    EXPECT_EQ(desktop.messageTexts(),
              QStringList{QStringLiteral("该文件已是加密文件，重复加密会导致解密出错！")});
}

TEST_F(MailTabTest, FailedSaveChangesNothingAndKeepsTheInputCurrent)
{
    writeFile("plain.txt", sampleBytes(64));
    choose("plain.txt");
    paste(QString::fromLatin1(asText(derivePublicKey(asBytes("abcdefg")))));
    desktop.answerFileDialog(path("plain.txt") + QStringLiteral("/inside"));
    click("图形按钮密邮1");
    EXPECT_EQ(
        desktop.messageTexts(),
        QStringList{QStringLiteral("写入失败（保存位置的文件夹不存在），没有写入任何文件：\n") +
                    path("plain.txt") + QStringLiteral("/inside")});
    EXPECT_EQ(text("标签信息框2"),
              QStringLiteral("写入失败（保存位置的文件夹不存在），没有写入任何文件。"));
    EXPECT_EQ(window.fileDialog().fileName, path("plain.txt"));
    EXPECT_EQ(boxText("密邮编辑框2"), path("plain.txt"));
    EXPECT_EQ(readFile(path("plain.txt")), sampleBytes(64));
}

TEST_F(MailTabTest, DecryptionRefusals)
{
    writeFile("plain.txt", sampleBytes(64));
    writeFile("mail.bin", mailEncryptImage(sampleBytes(64), asBytes("abcdefg"), cipher));
    click("图形按钮密邮2");
    EXPECT_EQ(text("标签信息框2"),
              QStringLiteral("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择文件选择."));
    EXPECT_EQ(progress(), 20);

    choose("plain.txt");
    click("图形按钮密邮2");
    EXPECT_EQ(desktop.messageTexts(),
              QStringList{QStringLiteral("该文件不是本程序所加密的文件！或是未加密文件。")});

    choose("mail.bin");
    click("图形按钮密邮2"); // the encryption choice is still selected
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("公钥密码仅用于加密，加密请选择私钥选项！"));

    click("密邮单选框2解密");
    click("图形按钮密邮2");
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("密码不能为空！请将输入私钥密码。"));
    EXPECT_EQ(progress(), 50);

    // A file that vanished after it was chosen is reported where the marker test stands.
    std::filesystem::remove(work() / "mail.bin");
    type("密邮密码编辑框2", QStringLiteral("abcdefg"));
    desktop.messages.clear();
    click("图形按钮密邮2");
    ASSERT_EQ(desktop.messages.size(), 1U);
    EXPECT_TRUE(desktop.messages[0].text.contains(QStringLiteral("不存在")));
    EXPECT_EQ(desktop.fileDialogs.size(), 2U); // the two choices only
}

// Mail clients wrap long keys. A key copied with its line breaks and pasted with Ctrl+V is taken
// whole, whichever line ends it carries, and encrypts a file the private password opens.
TEST_F(MailTabTest, KeyPastedWithLineBreaksIsTakenWhole)
{
    const QString key = QString::fromLatin1(asText(derivePublicKey(asBytes("wrapped key"))));
    const ByteSet content = sampleBytes(100);
    for (const QString& lineEnd : {QStringLiteral("\r\n"), QStringLiteral("\n")}) {
        SCOPED_TRACE(lineEnd.size());
        QString wrapped;
        for (qsizetype i = 0; i < key.size(); i += 40)
            wrapped += key.mid(i, 40) + lineEnd;
        QGuiApplication::clipboard()->setText(wrapped);
        auto* box = control<QLineEdit>("密邮公钥编辑框1");
        box->clear();
        box->setFocus();
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        settle();
        QString taken = box->text();
        taken.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
        EXPECT_EQ(taken, key);

        writeFile("letter.txt", content);
        choose("letter.txt");
        desktop.acceptProposedName();
        click("图形按钮密邮1");
        EXPECT_EQ(text("标签信息框2"), kEncryptionCompleted);
        const DecryptedImage plain =
            mailDecryptImage(readFile(path("letter.txt")), asBytes("wrapped key"), cipher);
        EXPECT_EQ(plain.status, FrameStatus::Opened);
        EXPECT_EQ(plain.content, content);
    }
}

TEST_F(MailTabTest, EachDirectionEnablesOnlyItsOwnBox)
{
    auto* key = control<QLineEdit>("密邮公钥编辑框1");
    auto* password = control<QLineEdit>("密邮密码编辑框2");
    key->setText(QStringLiteral("typed key"));
    click("密邮单选框2解密");
    EXPECT_TRUE(key->text().isEmpty());
    EXPECT_FALSE(key->isEnabled());
    EXPECT_TRUE(password->isEnabled());
    password->setText(QStringLiteral("typed password"));
    click("密邮单选框1加密");
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_FALSE(password->isEnabled());
    EXPECT_TRUE(key->isEnabled());
}

} // namespace
} // namespace corvane::test
