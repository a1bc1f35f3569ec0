/*
 * Gives the key tab's controls their behaviour: deriving a public key from the typed private
 * password, copying it, saving it to the PIN-locked encoded record or appending it to the plain
 * record, and opening either record file. Every slot runs its work through runHandler with the
 * shared busy guard. Saving the encoded record takes two steps: startEncodedSave checks the file
 * and the key box and then shows the PIN panel. The panel's confirm button, or Enter in the PIN
 * box, runs saveEncodedRecord, which reads and checks again before writing. Record bytes read from
 * disk are wiped by scope guards on every return.
 */
#include "mailkeys/key_tab.h"

#include "common/file_read.h"
#include "common/rule_texts.h"
#include "common/write_result.h"
#include "mailkeys/key_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>

#include "mailkeys/key_records.h"
#include "mailkeys/mail_operations.h"
#include "platform/busy_guard.h"
#include "platform/click_label.h"
#include "platform/gbk_text.h"
#include "ui_key_page.h"

namespace corvane {

namespace {

// This is the title of every message box the tab shows through tell.
const QString kTitle = QStringLiteral("提示");

} // namespace

// The tab keeps raw pointers to the page's controls, so the page must outlive the tab.
KeyTab::KeyTab(const TabContext& context, const KeyPage& page, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_passwordBox(page.ui->私钥密码编辑框)
    , m_publicKeyBox(page.ui->公钥生成编辑框)
    , m_status(page.ui->标签信息框公钥)
    , m_hint(page.ui->图片框提示3)
    , m_pinPanel(page.ui->外形框12)
    , m_pinBox(page.ui->私钥编辑框12)
    , m_openEncodedButton(page.ui->打开密文公钥文档)
    , m_openPlainButton(page.ui->明文公钥文档打开)
    , m_encodedRecord(RecordPath::inCurrentDirectory(ENCODED_RECORD_FILE_NAME))
    , m_plainRecord(RecordPath::inCurrentDirectory(PLAIN_RECORD_FILE_NAME))
{
    const Ui::KeyPage& ui = *page.ui;
    connect(ui.点击生成公钥, &QPushButton::clicked, this, &KeyTab::generate);
    connect(ui.点击复制公钥, &QPushButton::clicked, this, &KeyTab::copy);
    connect(ui.点击保存公钥1, &QPushButton::clicked, this, &KeyTab::startEncodedSave);
    connect(ui.超级按钮2, &QPushButton::clicked, this, &KeyTab::saveEncodedRecord);
    connect(ui.明文公钥记录, &QPushButton::clicked, this, &KeyTab::savePlainRecord);
    connect(ui.打开密文公钥文档, &QPushButton::clicked, this, &KeyTab::openEncodedRecord);
    connect(ui.明文公钥文档打开, &QPushButton::clicked, this, &KeyTab::openPlainRecord);
    connect(ui.X2, &ClickLabel::pressed, this, &KeyTab::closePinPanel);
    // Enter in the PIN box presses 确定.
    connect(m_pinBox, &QLineEdit::returnPressed, ui.超级按钮2, &QPushButton::click);
}

void KeyTab::generate()
{
    runHandler(m_context.busy, [this] {
        const QString text = m_passwordBox->text();
        // An empty box is caught here with its own prompt, before the GBK conversion and the
        // password rule are applied.
        if (text.isEmpty()) {
            tell(QStringLiteral("请输入私钥密码！"));
            return;
        }
        // nullopt means the text holds a character GBK cannot store; the same message is used for
        // a zero byte below.
        const std::optional<SecretBytes> password = gbkOfText(text);
        if (!password) {
            tell(kNotGbkMessage);
            return;
        }
        // The rule of mail encryption: every key made here is one it accepts.
        PublicKeyResult made = makePublicKey(*password);
        switch (made.check) {
        case PasswordCheck::Ok:
            break;
        case PasswordCheck::TooLong:
            tell(QString::fromStdString(privatePasswordTooLongText()));
            return;
        case PasswordCheck::HasZero:
            tell(kNotGbkMessage);
            return;
        // Empty, NotGbk and TooShort all show the too-short text; only TooLong shows the rule's
        // upper limit.
        case PasswordCheck::Empty:
        case PasswordCheck::NotGbk:
        case PasswordCheck::TooShort:
            tell(QString::fromStdString(privatePasswordTooShortText()));
            return;
        }
        // The key consists of PAIR_ALPHABET characters only, so Latin-1 decoding shows it
        // unchanged. The byte copy is wiped once the box holds the text.
        m_publicKeyBox->setPlainText(QString::fromLatin1(asText(made.key)));
        wipe(made.key);
    });
}

void KeyTab::copy()
{
    runHandler(m_context.busy, [this] {
        const QString key = m_publicKeyBox->toPlainText();
        if (key.isEmpty()) {
            tell(QStringLiteral("还未生成公钥，请输入私钥密码后点击生成公钥按钮。"));
            return;
        }
        // The clipboard receives the text as the box shows it, including any edits the user made
        // there.
        m_context.desktop.setClipboardText(key);
        m_status->setText(QStringLiteral("已复制公钥，请粘贴到文本类文档进行保存。"));
    });
}

void KeyTab::startEncodedSave()
{
    runHandler(m_context.busy, [this] {
        FileContent existing = readRecordFile(m_encodedRecord.path);
        const auto wipeExisting = qScopeGuard([&existing] { wipe(existing.bytes); });
        // A missing file means no record yet; any other failed read stops here with the reason.
        if (existing.status != ReadStatus::Ok && existing.status != ReadStatus::Missing) {
            tell(recordReadFailureText(existing.status, m_encodedRecord.text));
            return;
        }
        // Any content at all, even a blank line, counts as the one allowed record. The open button
        // is revealed so the user can clear the file.
        if (holdsEncodedRecord(existing)) {
            tell(QStringLiteral("只能保存1组密文公钥，密文公钥已存在！清先打开文档清空原记录。"));
            m_openEncodedButton->show();
            return;
        }
        if (m_publicKeyBox->toPlainText().isEmpty()) {
            tell(QStringLiteral("未生成公钥！无法保存。"));
            return;
        }
        // Nothing is written here; the write happens only when the PIN panel is confirmed.
        showPinPanel(m_pinPanel, m_pinBox);
    });
}

void KeyTab::saveEncodedRecord()
{
    runHandler(m_context.busy, [this] {
        // The file is read again because it can change between showing the panel and confirming
        // it.
        FileContent existing = readRecordFile(m_encodedRecord.path);
        const auto wipeExisting = qScopeGuard([&existing] { wipe(existing.bytes); });
        // On failure boxContents has already told the user, so the handler returns quietly.
        std::optional<std::pair<SecretBytes, SecretBytes>> boxes = boxContents();
        if (!boxes)
            return;
        // The record is encoded before the tests, so a PIN the codec refuses (empty or 0000) shows
        // the codec's message first, then the reason of the test that stops the save.
        const SecretBytes record = encodedRecordText(boxes->first, boxes->second);
        const std::optional<SecretBytes> line =
            encodedRecordFile(record, pinValue(m_pinBox->text().toStdString()));
        if (!line)
            showShiftParameterError(m_context.desktop, &m_context.window);

        if (existing.status != ReadStatus::Ok && existing.status != ReadStatus::Missing) {
            tell(recordReadFailureText(existing.status, m_encodedRecord.text));
            return;
        }
        if (holdsEncodedRecord(existing)) {
            tell(QStringLiteral("重复保存会导致解密错误，不能重复保存。"));
            return;
        }
        if (m_pinBox->text().isEmpty()) {
            tell(QStringLiteral("请输入1-4位数字密码"));
            return;
        }
        if (!line)
            return; // a PIN of zeros: the codec has said why, nothing is written
        const WriteResult written = writeEncodedRecord(m_encodedRecord.path, *line);
        if (written.status != WriteStatus::Ok) {
            // The last argument says whether a file existed before, that is, whether its read
            // status was anything but Missing.
            tell(recordWriteFailureText(written, m_encodedRecord.text,
                                        existing.status != ReadStatus::Missing));
            return;
        }
        // On success only the password box is cleared; the public key stays for copying.
        m_passwordBox->clear();
        m_status->setText(QStringLiteral("密文公钥已保存，可在‘邮件加密’中查看。"));
        m_pinPanel->hide();
        m_hint->show();
    });
}

void KeyTab::savePlainRecord()
{
    runHandler(m_context.busy, [this] {
        // The key box is checked before any conversion or file access.
        if (m_publicKeyBox->toPlainText().isEmpty()) {
            tell(QStringLiteral("未生成公钥标签！无法保存。"));
            return;
        }
        std::optional<std::pair<SecretBytes, SecretBytes>> boxes = boxContents();
        if (!boxes)
            return;
        // The full old content is read so that appendPlainRecord can rewrite it with the new
        // record at the end.
        FileContent existing = readRecordFile(m_plainRecord.path); // earlier private passwords
        const auto wipeExisting = qScopeGuard([&existing] { wipe(existing.bytes); });
        if (existing.status != ReadStatus::Ok && existing.status != ReadStatus::Missing) {
            tell(recordReadFailureText(existing.status, m_plainRecord.text));
            return;
        }
        const SecretBytes record = plainRecordText(boxes->first, boxes->second);
        // A missing file arrives as empty bytes, so the first record makes a new file.
        const WriteResult written = appendPlainRecord(m_plainRecord.path, existing.bytes, record);
        if (written.status != WriteStatus::Ok) {
            tell(recordWriteFailureText(written, m_plainRecord.text,
                                        existing.status != ReadStatus::Missing));
            return;
        }
        m_passwordBox->clear();
        m_hint->show();
        m_openPlainButton->show();
        m_status->setText(QStringLiteral(
            "名文公钥已保存，可在‘邮件加密’中查看，清除记录可点击‘打开明文记录‘文档。"));
    });
}

void KeyTab::openEncodedRecord()
{
    // openPath receives the record's text form of the path, the same one used in read and write
    // messages.
    runHandler(m_context.busy, [this] { m_context.desktop.openPath(m_encodedRecord.text); });
}

void KeyTab::openPlainRecord()
{
    runHandler(m_context.busy, [this] { m_context.desktop.openPath(m_plainRecord.text); });
}

void KeyTab::closePinPanel()
{
    runHandler(m_context.busy, [this] { m_pinPanel->hide(); });
}

void KeyTab::tell(const QString& text)
{
    m_context.desktop.showMessage(&m_context.window, text, kTitle);
}

std::optional<std::pair<SecretBytes, SecretBytes>> KeyTab::boxContents()
{
    // Both boxes are converted before either is checked, so one not-GBK message covers a failure
    // in either box.
    std::optional<SecretBytes> password = gbkOfText(m_passwordBox->text());
    std::optional<SecretBytes> key = gbkOfText(m_publicKeyBox->toPlainText());
    if (password && key)
        return std::pair{std::move(*password), std::move(*key)};
    tell(kNotGbkMessage);
    return std::nullopt;
}

} // namespace corvane
