/*
 * Drives the mail tab. Two radio choices switch between encrypting with a pasted public key and
 * decrypting with a typed private password. Two picture buttons run encryptMailFile or
 * decryptFrameAFile on the file named in the path box. Each button handler goes through runHandler
 * with the busy guard and a second callable that reports a memory shortage. The progress bar and
 * status line follow the operation's hooks: step callbacks set fixed positions, byte callbacks
 * move the bar within a range while the file is read, and other outcomes go to the shared
 * reporter.
 */
#include "mailkeys/mail_tab.h"

#include "common/file_size.h"
#include "common/rule_texts.h"
#include "mailkeys/mail_page.h"
#include <optional>
#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include "common/progress.h"
#include "format/encrypted_frame.h"
#include "format/file_image.h"
#include "mailkeys/mail_operations.h"
#include "mailkeys/mailkeys_ui.h"
#include "mailkeys/record_viewer.h"
#include "platform/busy_guard.h"
#include "platform/gbk_text.h"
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
    , m_report(context, page.ui->标签信息框2, page.ui->图片框提示2)
{
    connect(m_encryptChoice, &QRadioButton::clicked, this, &MailTab::chooseEncryption);
    connect(m_decryptChoice, &QRadioButton::clicked, this, &MailTab::chooseDecryption);
    connect(page.ui->图形按钮密邮1, &PictureButton::clicked, this, &MailTab::encrypt);
    connect(page.ui->图形按钮密邮2, &PictureButton::clicked, this, &MailTab::decrypt);
    new RecordViewer(context, page, this);
}

void MailTab::chooseEncryption()
{
    // Each choice enables only its own box and clears the other, so a private password does not
    // stay in the window while encrypting, nor a key while decrypting.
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
    // The second callable is the memory-shortage report; both buttons share it.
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
    // The checks run in order: a file path, then the encrypt choice, then a non-empty key box.
    // Each stops with its own message before any file is touched.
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
    // The size is shown first and compared in whole megabytes. Above the slow threshold the work
    // still goes on, with a status note.
    const std::int64_t megabytes = wholeMegabytes(input);
    m_sizeLabel->setText(fileSizeText(megabytes));
    if (megabytes > kTabEncryptLimitMegabytes) {
        m_status->setText(statusLineText(tooLargeToEncryptText()));
        return;
    }
    if (megabytes > kTabSlowEncryptMegabytes)
        m_status->setText(statusLineText(slowToMailEncryptText()));
    m_progress->show();
    // The bar starts at 20 before reading; the bytes hook then moves it towards 40 while the file
    // is read.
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
            // The completion text is set at Accepted, before the block cipher and the two layers
            // run.
            m_status->setText(kEncryptionCompleted);
            setProgress(50);
            break;
        case OperationStep::BlockCipher:
            setProgress(70);
            break;
        case OperationStep::Layer:
            // The counter tells the two Layer steps apart: the first sets 80, the second 100.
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
    // The read is capped at the largest content the frame holds.
    source.largestContent = kLargestFrameAContent;
    // A key GBK cannot hold is no key: the operation refuses the empty text.
    const OperationResult result = encryptMailFile(
        std::move(source), output, key ? ByteView(*key) : ByteView(), m_context.cipher, hooks);
    // Only Done clears the path box and emits currentFileDone; every other outcome is reported
    // with the Mail subject.
    if (result.outcome == Outcome::Done) {
        m_pathBox->clear();
        emit currentFileDone();
        return;
    }
    m_report.report(result, inputPath, OutcomeSubject::Mail, ReadPurpose::Encryption);
}

void MailTab::decryptCurrentFile()
{
    // Unlike encryption, the bar appears and reaches 20 before the path check.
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
    // The keys are computed only for a valid GBK password while encryption is not chosen.
    // Otherwise hooks.keys stays null.
    if (const PasswordBytes typed(m_passwordBox->text());
        typed.valid() && !m_encryptChoice->isChecked())
        keys.emplace(frameADecryptionKeys(typed.bytes(), toFsPath(inputPath)));

    // The two layers, then the block cipher: 70, 90, 100 (a file-tab file has one layer).
    int layersRemoved = 0;
    OperationHooks hooks;
    // The hook points into the local optional, which lives until decryptFrameAFile returns.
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
            // Removing two layers goes 70, then 90, then 100 at BlockCipher; a file-tab image with
            // one layer goes 70, then 100.
            setProgress(layersRemoved++ == 0 ? 70 : 90);
            break;
        case OperationStep::BlockCipher:
            setProgress(100);
            break;
        }
    };
    // The password is asked for only when the operation needs it. Each refusal tells the user and
    // returns nullopt; an empty box also sets the bar to 50.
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

void MailTab::moveWithBytes(int from, int to, std::uint64_t done, std::uint64_t total)
{
    // An empty total gives no position, so the bar is left as it is.
    if (total == 0)
        return;
    // setProgress, and with it keepPainting, runs only when the position changes, not on every
    // reported chunk.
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
