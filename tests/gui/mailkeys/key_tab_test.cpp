/*
 * Drives the key tab of the window through its named controls: making a public key from a private
 * password, copying it, saving it either as a PIN-locked record or appended to a plain record, and
 * reading both records back on the viewer of tab 1. KeyTabTest wraps the clicks and box fills, and
 * a key must be generated before any save, because the saves refuse to run without one. The tests
 * share the fixture's desktop, which keeps the messages shown, the clipboard and the paths opened,
 * and the record files under their fixed names in work(), the folder the window started in.
 */
#include <filesystem>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <sys/stat.h>

#include "common/gbk.h"
#include "common/test_seams.h"
#include "format/text_codecs.h"
#include "mailkeys/key_records.h"
#include "mailkeys/mailkeys_ui.h"
#include "platform/gbk_text.h"
#include "support/freed_memory_probe.h"
#include "window_test.h"

namespace corvane::test {
namespace {

// Every refusal on this tab is checked to carry this title.
const QString kTitle = QStringLiteral("提示");
// The encoding module reports a PIN it refuses with this text, both when saving the locked record
// and when viewing it.
const QString kCodecMessage = QStringLiteral("ACSII加解模块参数值错误，请返回输入正确的值！");
const std::string kEncodedRecord = "密文公钥记录.txt";
const std::string kPlainRecord = "明文公钥记录.txt";

// The GBK bytes of a text, as the record files hold them.
ByteSet gbkOf(const std::string& utf8)
{
    // Every text these tests pass has a GBK form, so value() is expected to find one.
    const SecretBytes gbk = utf8ToGbk(utf8).value();
    return {gbk.begin(), gbk.end()};
}

class KeyTabTest : public WindowTest
{
protected:
    // Each test starts on the key tab, and the viewer tests switch to tab 1 themselves.
    KeyTabTest() { showTab(3); }

    QString publicKey() { return control<QPlainTextEdit>("公钥生成编辑框")->toPlainText(); }

    void generate(const QString& password)
    {
        control<QLineEdit>("私钥密码编辑框")->setText(password);
        click("点击生成公钥");
    }

    void setPin(const char* box, const QString& pin) { control<QLineEdit>(box)->setText(pin); }

    // Generates a key and saves the PIN-locked record with the given PIN.
    void saveEncoded(const QString& password, const QString& pin)
    {
        generate(password);
        // Clicking save shows the PIN panel "外形框12", and only "超级按钮2" then writes the record, so
        // the steps run in this order.
        click("点击保存公钥1");
        setPin("私钥编辑框12", pin);
        click("超级按钮2");
    }

    // The record text R of the boxes, as the viewer shows it (line breaks as "\n").
    static QString recordText(const QString& password, const QString& key)
    {
        // The file holds CR LF, but the viewer shows each break as "\n", so this is the file's
        // text with its line ends turned.
        return QStringLiteral("我的密文公钥\n\n\n私钥：\n") + password +
               QStringLiteral("\n\n\n公钥：\n") + key;
    }

    QString viewerText() { return control<QPlainTextEdit>("内容显示框")->toPlainText(); }
};

// Lengths are counted in GBK bytes. "邮件" is 4 bytes and is refused, "邮件加" is 6 and is taken,
// twelve ideographs make 24 and pass the limit of 22, and the emoji has no GBK form.
TEST_F(KeyTabTest, GenerationRefusesPasswordsOutOfRange)
{
    generate(QStringLiteral("first"));
    const QString firstKey = publicKey();
    const std::pair<QString, QString> refused[] = {
        {QString(), QStringLiteral("请输入私钥密码！")},
        {QStringLiteral("abcd"), QStringLiteral("私钥密码不能少于5位！")},
        {QStringLiteral("邮件"), QStringLiteral("私钥密码不能少于5位！")}, // 4 bytes
        {QStringLiteral("一二三四五六七八九十一二"),
         QStringLiteral("私钥密码不能大于22位！")}, // 24
        {QStringLiteral("abcde😀"), kNotGbkMessage},
    };
    for (const auto& [password, message] : refused) {
        // Cleared for each row, so that exactly one message is counted per refused password.
        desktop.messages.clear();
        generate(password);
        ASSERT_EQ(desktop.messages.size(), 1U) << password.toStdString();
        EXPECT_EQ(desktop.messages[0].text, message);
        EXPECT_EQ(desktop.messages[0].title, kTitle);
        EXPECT_EQ(publicKey(), firstKey); // the box keeps what it held
    }

    desktop.messages.clear();
    for (const QString& accepted : {QStringLiteral("abcde"), QStringLiteral("邮件加"),
                                    QStringLiteral("abcdefghijklmnopqrstuv")}) {
        generate(accepted);
        // The password can be recovered from the key as its GBK bytes, so the key really carries
        // the password that was typed.
        EXPECT_EQ(recoverPrivatePassword(asBytes(publicKey().toStdString())),
                  gbkOf(accepted.toStdString()));
        EXPECT_EQ(boxText("私钥密码编辑框"), accepted); // the password stays in its box
    }
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(KeyTabTest, CopyNeedsAKey)
{
    // With no key yet, the copy is refused and the clipboard stays empty.
    click("点击复制公钥");
    EXPECT_EQ(desktop.messageTexts(),
              QStringList{QStringLiteral("还未生成公钥，请输入私钥密码后点击生成公钥按钮。")});
    EXPECT_TRUE(desktop.clipboard.isEmpty());

    generate(QStringLiteral("abcdefg"));
    click("点击复制公钥");
    EXPECT_EQ(desktop.clipboard, QStringList{publicKey()});
    EXPECT_EQ(text("标签信息框公钥"), QStringLiteral("已复制公钥，请粘贴到文本类文档进行保存。"));
}

TEST_F(KeyTabTest, EncodedRecordIsSavedOnceAndDecodesWithItsPin)
{
    // The records stay in the directory the window started in.
    const std::filesystem::path startFolder = work();
    // The current directory moves to a subfolder, which shows that the record is written where the
    // window started and not in the current directory.
    std::filesystem::create_directory(startFolder / "elsewhere");
    std::filesystem::current_path(startFolder / "elsewhere");

    const QString password = QStringLiteral("私钥 abc");
    // The PIN "0042" locks the record as the shift 42 does, which is the value the decode below
    // uses.
    saveEncoded(password, QStringLiteral("0042")); // locks like 42
    const QString key = publicKey();
    std::filesystem::current_path(startFolder);
    EXPECT_TRUE(desktop.messages.empty()) << desktop.messageTexts().join('\n').toStdString();
    EXPECT_FALSE(std::filesystem::exists(startFolder / "elsewhere" / kEncodedRecord));

    const ByteSet file = readFile(path(kEncodedRecord));
    ASSERT_GE(file.size(), 2U);
    // The record is one line ending in CR LF, and joinRecordLines removes that end before
    // decoding.
    EXPECT_EQ(file[file.size() - 2], '\r');
    EXPECT_EQ(file.back(), '\n');
    const ByteSet record =
        gbkOf(QStringLiteral("我的密文公钥\r\n\r\n\r\n私钥：\r\n%1\r\n\r\n\r\n公钥：\r\n%2")
                  .arg(password, key)
                  .toStdString());
    EXPECT_EQ(shiftDecode(joinRecordLines(file), 42, 1), record);
    struct stat info
    {
    };
    // The record holds what a PIN opens to the private password, so only its owner may read or
    // write it.
    ASSERT_EQ(::stat((work() / kEncodedRecord).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // A successful save empties the password box and hides the PIN panel.
    EXPECT_TRUE(boxText("私钥密码编辑框").isEmpty());
    EXPECT_EQ(text("标签信息框公钥"), QStringLiteral("密文公钥已保存，可在‘邮件加密’中查看。"));
    EXPECT_TRUE(control("外形框12")->isHidden());
    EXPECT_FALSE(control("图片框提示3")->isHidden());

    // A second save is refused and offers to open the record.
    EXPECT_TRUE(control("打开密文公钥文档")->isHidden());
    // Only one locked record may exist. A second save is refused before the PIN panel appears and
    // offers the opener button, and the file stays byte for byte as it was.
    click("点击保存公钥1");
    ASSERT_EQ(desktop.messages.size(), 1U);
    EXPECT_EQ(desktop.messages[0].text,
              QStringLiteral("只能保存1组密文公钥，密文公钥已存在！清先打开文档清空原记录。"));
    EXPECT_EQ(desktop.messages[0].title, kTitle);
    EXPECT_TRUE(control("外形框12")->isHidden());
    ASSERT_FALSE(control("打开密文公钥文档")->isHidden());
    click("打开密文公钥文档");
    EXPECT_EQ(desktop.openedPaths, QStringList{path(kEncodedRecord)});
    EXPECT_EQ(readFile(path(kEncodedRecord)), file);
}

TEST_F(KeyTabTest, PinsTheCodecRefusesStopTheSaveAfterItsMessage)
{
    struct Row
    {
        const char* name;
        bool recordExists;
        QString pin;
        QStringList messages;
    };
    const Row rows[] = {
        {"empty PIN", false, QString(), {kCodecMessage, QStringLiteral("请输入1-4位数字密码")}},
        {"PIN 0000", false, QStringLiteral("0000"), {kCodecMessage}},
        {"empty PIN, record exists",
         true,
         QString(),
         {kCodecMessage, QStringLiteral("重复保存会导致解密错误，不能重复保存。")}},
    };
    generate(QStringLiteral("abcdefg"));
    click("点击保存公钥1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removed for each row, so a record planted by one row does not change the next.
        std::filesystem::remove(work() / kEncodedRecord);
        if (row.recordExists)
            writeFile(kEncodedRecord, asBytes(" 1 10\r\n"));
        desktop.messages.clear();
        setPin("私钥编辑框12", row.pin);
        click("超级按钮2");
        // The messages come in order: the codec's refusal first, then a follow-up for some rows,
        // and no file is written.
        EXPECT_EQ(desktop.messageTexts(), row.messages);
        ASSERT_FALSE(desktop.messages.empty());
        EXPECT_EQ(desktop.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(desktop.messages[0].title, QStringLiteral("ACSII加解模块参数值错误："));
        EXPECT_EQ(std::filesystem::exists(work() / kEncodedRecord), row.recordExists);
        EXPECT_FALSE(control("外形框12")->isHidden());
    }
}

TEST_F(KeyTabTest, PlainRecordsAreAppended)
{
    click("明文公钥记录");
    EXPECT_EQ(desktop.messageTexts(), QStringList{QStringLiteral("未生成公钥标签！无法保存。")});
    EXPECT_FALSE(std::filesystem::exists(work() / kPlainRecord));

    const ByteSet earlier = toByteSet("kept\r\n");
    writeFile(kPlainRecord, earlier);
    generate(QStringLiteral("邮件pass"));
    const QString key = publicKey();
    click("明文公钥记录");
    // The first save empties the password box, so the second appends an entry with an empty
    // password line. Each entry opens with CR LF and repeats the key.
    click("明文公钥记录"); // the password box is empty by now
    const QString records = QStringLiteral("\r\n私钥：\r\n邮件pass\r\n对应公钥：\r\n%1\r\n"
                                           "\r\n私钥：\r\n\r\n对应公钥：\r\n%1\r\n")
                                .arg(key);
    ByteSet expected = earlier;
    const ByteSet appended = gbkOf(records.toStdString());
    expected.insert(expected.end(), appended.begin(), appended.end());
    // The earlier content is kept, and the two entries follow it in GBK.
    EXPECT_EQ(readFile(path(kPlainRecord)), expected);
    EXPECT_TRUE(boxText("私钥密码编辑框").isEmpty());
    EXPECT_EQ(
        text("标签信息框公钥"),
        QStringLiteral("名文公钥已保存，可在‘邮件加密’中查看，清除记录可点击‘打开明文记录‘文档。"));
    ASSERT_FALSE(control("明文公钥文档打开")->isHidden());
    click("明文公钥文档打开");
    EXPECT_EQ(desktop.openedPaths, QStringList{path(kPlainRecord)});
}

TEST_F(KeyTabTest, FailedRecordWriteIsReportedAndChangesNothing)
{
    generate(QStringLiteral("abcdefg"));
    writeFile(kPlainRecord, asBytes("kept"));
    // Just before the rename a directory takes the record's place: the write must fail.
    setBeforeRenameHookForTesting([this] {
        std::filesystem::rename(work() / kPlainRecord, work() / "moved");
        std::filesystem::create_directory(work() / kPlainRecord);
    });
    click("明文公钥记录");
    // The hook is cleared so that it fires for this save only.
    setBeforeRenameHookForTesting({});
    EXPECT_EQ(desktop.messageTexts(),
              QStringList{QStringLiteral("写入失败（保存位置是文件夹），原有文件没有改动：\n") +
                          path(kPlainRecord)});
    // A failed write keeps the password in its box so the user can retry.
    EXPECT_EQ(boxText("私钥密码编辑框"), QStringLiteral("abcdefg"));
    EXPECT_EQ(readFile(path("moved")), toByteSet("kept"));
}

// A symlink planted at a record's name would receive private passwords: both saves refuse it
// and say why, and the file it names is left as it was.
TEST_F(KeyTabTest, RecordSavesRefuseASymlink)
{
    for (const std::string& record : {kEncodedRecord, kPlainRecord}) {
        SCOPED_TRACE(record);
        writeFile("theirs", {});
        // Each record name is made a symlink to an empty file. After the refusal, the link and its
        // empty target must both be untouched.
        std::filesystem::create_symlink(work() / "theirs", work() / record);
        desktop.messages.clear();
        if (record == kEncodedRecord) {
            saveEncoded(QStringLiteral("abcdefg"), QStringLiteral("4826"));
        } else {
            generate(QStringLiteral("abcdefg"));
            click("明文公钥记录");
        }
        ASSERT_EQ(desktop.messages.size(), 1U);
        EXPECT_EQ(desktop.messages[0].text,
                  QStringLiteral("记录文件是符号链接或不是普通文件，为保护私钥密码没有写入：\n") +
                      path(record));
        EXPECT_TRUE(std::filesystem::is_symlink(work() / record));
        EXPECT_TRUE(readFile(path("theirs")).empty());
        EXPECT_EQ(boxText("私钥密码编辑框"), QStringLiteral("abcdefg"));
        // The link is removed so that the working folder ends without it.
        std::filesystem::remove(work() / record);
    }
}

// The record line (only a PIN away from the private password) and the read plain records are
// wiped before their memory goes back to the allocator.
TEST_F(KeyTabTest, RecordSecretsAreWipedBeforeTheyAreFreed)
{
    // The record is removed for each PIN, since a second locked save would be refused.
    for (const QString& pin : {QStringLiteral("4826"), QStringLiteral("9999")}) {
        SCOPED_TRACE(pin.toStdString());
        std::filesystem::remove(work() / kEncodedRecord);
        // The probe watches memory freed between its construction and stop(), which covers exactly
        // the save.
        FreedMemoryProbe probe;
        saveEncoded(QStringLiteral("abcdefg"), pin);
        probe.stop();
        ByteSet line = readFile(path(kEncodedRecord));
        ASSERT_GT(line.size(), 2U);
        // The CR LF is dropped so that the probe looks for the encoded line itself.
        line.resize(line.size() - 2); // the CR LF
        EXPECT_FALSE(probe.sawFreed(line));
        EXPECT_FALSE(probe.overflowed());
    }

    // Appending reads the earlier plain record back, so its password passes through memory and
    // must be wiped too.
    const ByteSet earlier = toByteSet("\r\nold-private-password\r\n");
    writeFile(kPlainRecord, earlier);
    generate(QStringLiteral("abcdefg"));
    FreedMemoryProbe probe;
    click("明文公钥记录");
    probe.stop();
    ASSERT_TRUE(desktop.messages.empty()) << desktop.messageTexts().join('\n').toStdString();
    EXPECT_FALSE(probe.sawFreed(asBytes("old-private-password")));
    EXPECT_FALSE(probe.overflowed());
}

TEST_F(KeyTabTest, ViewerShowsTheRecordWithItsPin)
{
    saveEncoded(QStringLiteral("abcdefg"), QStringLiteral("4826"));
    const QString key = publicKey();
    // Before a PIN is given, the viewer shows the stored line undecoded, one byte per character.
    const QString storedLine =
        QString::fromLatin1(asText(joinRecordLines(readFile(path(kEncodedRecord)))));
    showTab(1);
    auto* viewerBox = control<QPlainTextEdit>("内容显示框");

    click("查看密文公钥");
    EXPECT_FALSE(control("外形框1内容显示")->isHidden());
    EXPECT_FALSE(control("外形框11")->isHidden());
    EXPECT_EQ(viewerText(), storedLine + QStringLiteral("\n"));
    // The box is one pixel tall per character. A line of n characters plus its "\n" gives a height
    // of n + 1.
    EXPECT_EQ(viewerBox->height(), storedLine.size() + 1); // as tall as the text is long

    // The PIN box on tab 1 already holds the PIN that was just saved.
    EXPECT_EQ(boxText("私钥编辑框11"), QStringLiteral("4826"));
    click("超级按钮1");
    EXPECT_EQ(viewerText(), recordText(QStringLiteral("abcdefg"), key));
    // Decoded text gets the fixed height of 500, whatever its length.
    EXPECT_EQ(viewerBox->height(), 500);
    const QString hint =
        QStringLiteral("如果显示内容不正确，表示输入的私钥密码不正确或未保存过公钥。");
    EXPECT_EQ(text("标签信息框2"), hint);
    EXPECT_FALSE(control("图片框提示2")->isHidden());

    // The scroll bar slides the tall box up inside the frame.
    auto* scroll = control<QScrollBar>("纵向滚动条1");
    scroll->setValue(120);
    // The box moves up by the scroll value, and the scroll range is the text's length in GBK
    // bytes.
    EXPECT_EQ(viewerBox->y(), -120);
    EXPECT_EQ(scroll->maximum(), gbkLength(viewerText()));

    // New content changes the box's height only: the scroll bar stays where the user left it.
    setPin("私钥编辑框11", QStringLiteral("4827"));
    // A wrong PIN still decodes, to other text, so no error appears and only the hint warns.
    click("超级按钮1");
    EXPECT_NE(viewerText(), recordText(QStringLiteral("abcdefg"), key));
    EXPECT_EQ(text("标签信息框2"), hint);
    EXPECT_EQ(scroll->value(), 120);
    EXPECT_EQ(viewerBox->y(), -120);

    setPin("私钥编辑框11", QStringLiteral("0"));
    // The codec refuses "0" with its message and the viewer is emptied.
    click("超级按钮1");
    EXPECT_EQ(desktop.messageTexts(), QStringList{kCodecMessage});
    EXPECT_TRUE(viewerText().isEmpty());

    setPin("私钥编辑框11", QString());
    click("超级按钮1");
    EXPECT_EQ(text("标签信息框2"), QStringLiteral("密码不能为空。"));

    // The plain records: shown whole, the PIN panel goes away.
    writeFile(kPlainRecord, gbkOf("\r\n私钥：\r\nabc\r\n"));
    // The plain records need no PIN: they are shown with CR LF as "\n" and the PIN panel is
    // hidden.
    click("查看密文公钥1");
    EXPECT_TRUE(control("外形框11")->isHidden());
    EXPECT_EQ(viewerText(), QStringLiteral("\n私钥：\nabc\n"));
}

} // namespace
} // namespace corvane::test
