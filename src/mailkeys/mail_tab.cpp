#include "mailkeys/mail_tab.h"

#include "common/file_read.h"
#include "common/file_size.h"
#include "mailkeys/mail_page.h"
#include <algorithm>
#include <optional>
#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include "format/encrypted_frame.h"
#include "format/file_image.h"
#include "format/mail_image.h"
#include "format/run_outcome.h"
#include "format/text_codecs.h"
#include "mailkeys/key_records.h"
#include "mailkeys/mail_operations.h"
#include "platform/busy_guard.h"
#include "platform/click_label.h"
#include "platform/picture_button.h"
#include "platform/qt_paths.h"
#include "platform/widget_style.h"
#include "ui_mail_page.h"

namespace corvane {

namespace {

const QString kChooseFileToEncrypt =
    QStringLiteral("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择‘选择.文件’.");
const QString kChooseFileToDecrypt =
    QStringLiteral("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择文件选择.");
const QString kEncryptionCompleted =
    QStringLiteral("加密已完成，请慎重选择是否误覆盖原文件!注意！更改文件名时不要改动后缀名。");
const QString kDecryptionCompleted =
    QStringLiteral("解密已完成，请慎重选择是否误覆盖原加密文件!。");

// The most the tab encrypts, and above which it warns that the work takes a while.
constexpr std::int64_t kLargestMegabytes = 100;
constexpr std::int64_t kSlowMegabytes = 10;

// The viewer frame shows this much of its text box at a time; the box is never shorter.
constexpr int kViewerVisibleHeight = 404;
constexpr int kUnlockedViewerHeight = 500;

} // namespace

MailTab::MailTab(const TabContext& context, const MailPage& page, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_pathBox(page.ui->密邮编辑框2)
    , m_encryptChoice(page.ui->密邮单选框1加密)
    , m_decryptChoice(page.ui->密邮单选框2解密)
    , m_publicKeyBox(page.ui->密邮公钥编辑框1)
    , m_passwordBox(page.ui->密邮密码编辑框2)
    , m_progress(page.ui->进度条my)
    , m_sizeLabel(page.ui->标签my)
    , m_status(page.ui->标签信息框2)
    , m_hint(page.ui->图片框提示2)
    , m_report(context, page.ui->标签信息框2, page.ui->图片框提示2)
    , m_pinPanel(page.ui->外形框11)
    , m_pinBox(page.ui->私钥编辑框11)
    , m_viewer(page.ui->外形框1内容显示)
    , m_viewerText(page.ui->内容显示框)
    , m_viewerScroll(page.ui->纵向滚动条1)
    , m_encodedRecord(RecordPath::inCurrentDirectory(ENCODED_RECORD_FILE_NAME))
    , m_plainRecord(RecordPath::inCurrentDirectory(PLAIN_RECORD_FILE_NAME))
{
    connect(m_encryptChoice, &QRadioButton::clicked, this, &MailTab::chooseEncryption);
    connect(m_decryptChoice, &QRadioButton::clicked, this, &MailTab::chooseDecryption);
    connect(page.ui->图形按钮密邮1, &PictureButton::clicked, this, &MailTab::encrypt);
    connect(page.ui->图形按钮密邮2, &PictureButton::clicked, this, &MailTab::decrypt);
    connect(page.ui->查看密文公钥, &QPushButton::clicked, this, &MailTab::showEncodedRecord);
    connect(page.ui->超级按钮1, &QPushButton::clicked, this, &MailTab::unlockEncodedRecord);
    connect(page.ui->查看密文公钥1, &QPushButton::clicked, this, &MailTab::showPlainRecords);
    connect(page.ui->X1, &ClickLabel::pressed, this, &MailTab::closePinPanel);
    // Enter in the PIN box presses 确定.
    connect(m_pinBox, &QLineEdit::returnPressed, page.ui->超级按钮1, &QPushButton::click);
    connect(page.ui->图片框5, &ClickLabel::pressed, this, &MailTab::openRecordFile);
    connect(m_viewerText, &QPlainTextEdit::textChanged, this, &MailTab::fitViewerToContent);
    connect(m_viewerScroll, &QScrollBar::valueChanged, this, &MailTab::scrollViewer);
}

void MailTab::chooseEncryption()
{
    runHandler(m_context.busy, [this] {
        m_encryptChoice->setChecked(true);
        m_publicKeyBox->setEnabled(true);
        m_passwordBox->setEnabled(false);
        m_passwordBox->clear();
    });
}

void MailTab::chooseDecryption()
{
    runHandler(m_context.busy, [this] {
        m_decryptChoice->setChecked(true);
        m_passwordBox->setEnabled(true);
        m_publicKeyBox->setEnabled(false);
        m_publicKeyBox->clear();
    });
}

void MailTab::encrypt()
{
    runHandler(
        m_context.busy, [this] { encryptCurrentFile(); }, [this] { reportMemoryShortage(); });
}

void MailTab::decrypt()
{
    runHandler(
        m_context.busy, [this] { decryptCurrentFile(); }, [this] { reportMemoryShortage(); });
}

void MailTab::reportMemoryShortage()
{
    m_report.reportMemoryShortage();
}

void MailTab::encryptCurrentFile()
{
    if (m_pathBox->text().isEmpty()) {
        m_report.askUser(kChooseFileToEncrypt);
        return;
    }
    if (m_decryptChoice->isChecked()) {
        m_status->setText(QStringLiteral("私钥密码仅用于解密，加密请选择公钥选项！"));
        return;
    }
    if (m_publicKeyBox->text().isEmpty()) {
        m_report.askUser(QStringLiteral("密码不能为空！请将公钥复制粘贴到，公钥密码框。"));
        return;
    }

    // The tab works on the file its box shows; its size is measured, and limited on reading,
    // on that file.
    const QString inputPath = m_pathBox->text();
    const std::filesystem::path input = toFsPath(inputPath);
    const std::int64_t megabytes = wholeMegabytes(input);
    m_sizeLabel->setText(fileSizeText(megabytes));
    if (megabytes > kLargestMegabytes) {
        m_status->setText(QStringLiteral("文件大于100M，无法进行高强度加密。"));
        return;
    }
    if (megabytes > kSlowMegabytes)
        m_status->setText(QStringLiteral("文件大于10M，高强度邮件加密比较慢。"));
    m_progress->show();
    setProgress(20);
    // A key it refuses is reported where it always was, after the file.
    const std::optional<SecretBytes> key = gbkOfText(m_publicKeyBox->text());
    // The block cipher, then the two layers: 70, 80, 100.
    int layersAdded = 0;
    OperationHooks hooks;
    hooks.step = [this, &layersAdded](OperationStep step) {
        switch (step) {
        case OperationStep::Read:
            setProgress(40);
            break;
        case OperationStep::Accepted:
            m_status->setText(kEncryptionCompleted);
            setProgress(50);
            break;
        case OperationStep::BlockCipher:
            setProgress(70);
            break;
        case OperationStep::Layer:
            setProgress(layersAdded++ == 0 ? 80 : 100);
            break;
        }
    };
    hooks.bytes = [this](std::uint64_t done, std::uint64_t total) {
        moveWithBytes(20, 40, done, total);
    };
    OperationOutput output;
    output.choose = [this, &inputPath] {
        return m_report.chooseTarget(inputPath);
    };
    OperationInput source;
    source.path = input;
    source.largestContent = kLargestFrameAContent;
    // A key GBK cannot hold is no key: the operation refuses the empty text.
    const OperationResult result = encryptMailFile(
        std::move(source), output, key ? ByteView(*key) : ByteView(), m_context.cipher, hooks);
    if (result.outcome == Outcome::Done) {
        m_pathBox->clear();
        emit currentFileDone();
        return;
    }
    m_report.report(result, inputPath, OutcomeSubject::Mail, ReadPurpose::Encryption);
}

void MailTab::decryptCurrentFile()
{
    m_progress->show();
    setProgress(20);
    if (m_pathBox->text().isEmpty()) {
        m_report.askUser(kChooseFileToDecrypt);
        return;
    }
    const QString inputPath = m_pathBox->text();
    // The password's hashes start before the image takes its memory. The checks below still
    // come first for the user; a password they refuse only cost this time.
    std::optional<PasswordKeys> keys;
    if (const PasswordBytes typed(m_passwordBox->text());
        typed.valid() && !m_encryptChoice->isChecked())
        keys.emplace(frameADecryptionKeys(typed.bytes(), toFsPath(inputPath)));

    // The two layers, then the block cipher: 70, 90, 100 (a file-tab file has one layer).
    int layersRemoved = 0;
    OperationHooks hooks;
    hooks.keys = keys ? &*keys : nullptr;
    hooks.step = [this, &layersRemoved](OperationStep step) {
        switch (step) {
        case OperationStep::Read:
            break;
        case OperationStep::Accepted:
            setProgress(60);
            setTextColour(m_status, QColor(255, 0, 0));
            m_status->setText(kDecryptionCompleted);
            keepPainting();
            break;
        case OperationStep::Layer:
            setProgress(layersRemoved++ == 0 ? 70 : 90);
            break;
        case OperationStep::BlockCipher:
            setProgress(100);
            break;
        }
    };
    hooks.password = [this]() -> std::optional<SecretBytes> {
        if (m_encryptChoice->isChecked()) {
            m_report.askUser(QStringLiteral("公钥密码仅用于加密，加密请选择私钥选项！"));
            return std::nullopt;
        }
        if (m_passwordBox->text().isEmpty()) {
            m_report.askUser(QStringLiteral("密码不能为空！请将输入私钥密码。"));
            setProgress(50);
            return std::nullopt;
        }
        // Wiped however the work ends, a memory shortage included.
        const PasswordBytes password(m_passwordBox->text());
        if (!password.valid()) {
            m_report.tell(kNotGbkMessage);
            return std::nullopt;
        }
        return password.bytes();
    };
    hooks.bytes = [this](std::uint64_t done, std::uint64_t total) {
        moveWithBytes(20, 60, done, total);
    };
    OperationOutput output;
    output.choose = [this, &inputPath] {
        return m_report.chooseTarget(inputPath);
    };
    OperationInput source;
    source.path = toFsPath(inputPath);
    const OperationResult result =
        decryptFrameAFile(std::move(source), output, m_context.cipher, hooks);
    // Done leaves the boxes as they are: the key stays for the next file.
    m_report.report(result, inputPath, OutcomeSubject::Mail, ReadPurpose::Decryption);
}

void MailTab::showEncodedRecord()
{
    runHandler(m_context.busy, [this] {
        m_viewer->show();
        showPinPanel(m_pinPanel, m_pinBox);
        const FileContent file = readRecordFile(m_encodedRecord.path);
        if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing)
            m_report.tell(recordReadFailureText(file.status, m_encodedRecord.text));
        m_viewerText->setPlainText(textOfGbk(file.bytes));
    });
}

void MailTab::unlockEncodedRecord()
{
    runHandler(m_context.busy, [this] {
        m_viewer->show();
        m_hint->show();
        const FileContent file = readRecordFile(m_encodedRecord.path);
        if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing) {
            m_report.tell(recordReadFailureText(file.status, m_encodedRecord.text));
            return;
        }
        const ByteSet joined = joinRecordLines(file.bytes);
        if (m_pinBox->text().isEmpty()) {
            m_report.askUser(QStringLiteral("密码不能为空。"));
            return;
        }
        std::optional<ByteSet> record =
            shiftDecode(joined, pinValue(m_pinBox->text().toStdString()), 1);
        if (!record)
            showShiftParameterError(m_context.desktop, &m_context.window);
        // A wrong PIN decodes to meaningless text: shown leniently, with the hint below.
        m_viewerText->setPlainText(record ? textOfGbk(*record) : QString());
        if (record)
            wipe(*record);
        m_viewerText->resize(m_viewerText->width(), kUnlockedViewerHeight);
        m_status->setText(
            QStringLiteral("如果显示内容不正确，表示输入的私钥密码不正确或未保存过公钥。"));
    });
}

void MailTab::closePinPanel()
{
    runHandler(m_context.busy, [this] {
        m_pinPanel->hide();
        m_hint->hide();
    });
}

void MailTab::openRecordFile()
{
    runHandler(m_context.busy,
               [this] { m_context.desktop.openPath(QStringLiteral("公钥记录.txt")); });
}

void MailTab::showPlainRecords()
{
    runHandler(m_context.busy, [this] {
        m_pinPanel->hide();
        m_viewer->show();
        const FileContent file = readRecordFile(m_plainRecord.path);
        if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing)
            m_report.tell(recordReadFailureText(file.status, m_plainRecord.text));
        m_viewerText->setPlainText(textOfGbk(file.bytes));
    });
}

// The text box is as tall as its content is long in bytes and slides inside the fixed frame
// under the scroll bar. New content changes only its height: the scroll bar stays where the
// user left it (its range follows the text, so it never points past the end).
void MailTab::fitViewerToContent()
{
    const int length = gbkLength(m_viewerText->toPlainText());
    m_viewerText->resize(m_viewerText->width(), std::max(length, kViewerVisibleHeight));
    m_viewerScroll->setRange(0, length);
}

void MailTab::scrollViewer(int /*position*/)
{
    m_viewerScroll->setRange(0, gbkLength(m_viewerText->toPlainText()));
    m_viewerText->move(m_viewerText->x(), -m_viewerScroll->value());
}

void MailTab::moveWithBytes(int from, int to, std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return;
    if (const int position = StepBytes{done, total, from, to}.position();
        position != m_progress->value())
        setProgress(position);
}

void MailTab::setProgress(int position)
{
    m_progress->setValue(position);
    keepPainting();
}

} // namespace corvane
