/*
 * Wires the file page's buttons to frame A encryption and decryption of the file named in the path
 * box. Each click goes through runHandler with the shared busy state. encryptCurrentFile or
 * decryptCurrentFile then checks the inputs and builds OperationHooks, whose step and byte
 * callbacks move the progress bar and set the status line, and calls the file operation with the
 * shared cipher. A finished file clears the path box and emits currentFileDone; any other outcome
 * goes to OperationReport.
 */
#include "filecrypt/file_tab.h"

#include "filecrypt/file_page.h"

#include <cstdint>
#include <optional>
#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "common/file_size.h"
#include "common/password_rules.h"
#include "common/progress.h"
#include "common/rule_texts.h"
#include "format/encrypted_frame.h"
#include "format/file_image.h"
#include "operations/file_operations.h"
#include "platform/gbk_text.h"
#include "platform/picture_button.h"
#include "platform/qt_paths.h"
#include "platform/strength_label.h"
#include "platform/widget_style.h"
#include "ui_file_page.h"

namespace corvane {
namespace {

constexpr int kPause = 500; // milliseconds between the first steps

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

FileTab::FileTab(const TabContext& context, const FilePage& page, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_pathBox(page.ui->编辑框1)
    , m_password(page.ui->密码编辑框)
    , m_confirmation(page.ui->密码确认框)
    , m_status(page.ui->标签信息框)
    , m_sizeLabel(page.ui->标签wj)
    , m_progress(page.ui->进度条wj)
    , m_report(context, page.ui->标签信息框, page.ui->图片框提示1)
{
    connect(page.ui->图形按钮1, &PictureButton::clicked, this, &FileTab::encrypt);
    connect(page.ui->图形按钮2, &PictureButton::clicked, this, &FileTab::decrypt);
    // No pointer to the label is kept. It is given both the password box and the confirmation box
    // and rates passwords as the file tab's kind.
    new StrengthLabel(
        m_password, page.ui->标签强度, [] { return ProtectedKind::FileTab; }, this, m_confirmation);
}

void FileTab::encrypt()
{
    runHandler(
        m_context.busy, [this] { encryptCurrentFile(); }, [this] { reportMemoryShortage(); });
}

void FileTab::decrypt()
{
    runHandler(
        m_context.busy, [this] { decryptCurrentFile(); }, [this] { reportMemoryShortage(); });
}

void FileTab::reportMemoryShortage()
{
    m_report.reportMemoryShortage();
}

void FileTab::encryptCurrentFile()
{
    CommonFileDialog& dialog = m_context.fileDialog;
    // Reset first, so the shared dialog opens files whatever kind an earlier use left it with.
    dialog.kind = CommonFileDialog::Kind::Open;

    if (m_pathBox->text().isEmpty()) {
        m_report.askUser(text("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择‘选择.文件’."));
        return;
    }
    if (m_password->text().isEmpty()) {
        m_report.askUser(text("密码不能为空！请输入密码!可以是字母、数字、符号。"));
        return;
    }
    const PasswordBytes password(m_password->text());
    if (!password.valid()) {
        m_status->setText(kPasswordNotGbkText);
        return;
    }
    // The minimum counts password bytes, not characters, so a Chinese character in GBK counts for
    // more than one.
    if (password.bytes().size() < kFilePasswordRule.shortestBytes) {
        m_status->setText(QString::fromStdString(filePasswordTooShortText()));
        return;
    }
    const PasswordBytes confirmation(m_confirmation->text());
    // An invalid confirmation is reported as a mismatch, not as a GBK problem.
    if (!confirmation.valid() || confirmation.bytes() != password.bytes()) {
        m_status->setText(text("验证密码不一致,请核对后请重新输入!"));
        return;
    }

    // The tab works on the file its box shows; the limits apply to that file.
    const QString input = m_pathBox->text();
    // The size is shown before the limits are applied, so a refused file still shows it. Above
    // kTabSlowEncryptMegabytes the user is warned, but encryption goes on.
    const std::int64_t megabytes = wholeMegabytes(toFsPath(input));
    m_sizeLabel->setText(fileSizeText(megabytes));
    if (megabytes > kTabEncryptLimitMegabytes) {
        m_status->setText(statusLineText(tooLargeToEncryptText()));
        return;
    }
    if (megabytes > kTabSlowEncryptMegabytes)
        m_status->setText(QString::fromStdString(encryptingSlowlyText()));

    setProgress(20);
    m_context.desktop.pause(kPause);
    // Run both after the read step and after a failed read, so in either case the bar rests at 40
    // after the same pause.
    const auto afterRead = [this] {
        setProgress(40);
        m_context.desktop.pause(kPause);
    };
    OperationHooks hooks;
    // The hooks hold locals by reference, so they are valid only while encryptFrameAFile runs. The
    // bar goes to 40 after reading, to 60 once the target is accepted, then to 80 and 100 as the
    // image steps report.
    hooks.step = [this, &dialog, &afterRead](OperationStep step) {
        switch (step) {
        case OperationStep::Read:
            afterRead();
            break;
        case OperationStep::Accepted:
            m_status->setText(
                text("加密已完成，请慎重选择是否误覆盖原文件!注意！更改文件名时不要改动后缀名。"));
            dialog.kind = CommonFileDialog::Kind::Open;
            setProgress(60);
            break;
        case OperationStep::BlockCipher:
            setProgress(80);
            break;
        case OperationStep::Layer:
            setProgress(100);
            break;
        }
    };
    hooks.bytes = [this](std::uint64_t done, std::uint64_t total) {
        moveWithBytes(20, 40, done, total);
    };
    OperationOutput output;
    output.choose = [this, &input] {
        return m_report.chooseTarget(input);
    };
    OperationInput source;
    source.path = toFsPath(input);
    // Only encryption caps the content, at kLargestFrameAContent; decryption sets no cap.
    source.largestContent = kLargestFrameAContent;
    const OperationResult result =
        encryptFrameAFile(std::move(source), output, password.bytes(), 1, m_context.cipher, hooks);
    if (result.outcome == Outcome::Done) {
        emit currentFileDone();
        m_pathBox->clear();
        return;
    }
    if (result.outcome == Outcome::ReadFailed)
        afterRead();
    m_report.report(result, input, OutcomeSubject::File, ReadPurpose::Encryption);
}

void FileTab::decryptCurrentFile()
{
    CommonFileDialog& dialog = m_context.fileDialog;
    const QString input = m_pathBox->text();
    if (input.isEmpty()) {
        setProgress(20);
        m_report.askUser(text("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择文件选择."));
        return;
    }

    // The password's hashes start before the image takes its memory. The checks below still
    // come first for the user; a password they refuse only cost this time.
    std::optional<PasswordKeys> keys;
    // Keys start only for a GBK-valid password. Otherwise hooks.keys stays null and the password
    // hook below reports the problem.
    if (const PasswordBytes typed(m_password->text()); typed.valid())
        keys.emplace(frameADecryptionKeys(typed.bytes(), toFsPath(input)));
    OperationHooks hooks;
    hooks.keys = keys ? &*keys : nullptr;
    hooks.step = [this, &dialog](OperationStep step) {
        switch (step) {
        case OperationStep::Read:
            setProgress(20);
            break;
        case OperationStep::Accepted:
            setProgress(40);
            setTextColour(m_status, QColor(255, 0, 0));
            m_status->setText(text("解密已完成，请慎重选择是否误覆盖原加密文件!。"));
            dialog.kind = CommonFileDialog::Kind::Open;
            keepPainting();
            break;
        case OperationStep::Layer:
            setProgress(70);
            break;
        // Decryption reports the layers before the block cipher, the reverse of encryption, so 70
        // comes before 100.
        case OperationStep::BlockCipher:
            setProgress(100);
            break;
        }
    };
    // The box is read when the operation asks for the password, not at the click, and no
    // confirmation is needed. nullopt gives no password once the message is shown.
    hooks.password = [this]() -> std::optional<SecretBytes> {
        if (m_password->text().isEmpty()) {
            m_report.askUser(text("密码不能为空！请输入正确地密码。解密不需要输入确认密码。"));
            return std::nullopt;
        }
        const PasswordBytes password(m_password->text());
        if (!password.valid()) {
            m_status->setText(kPasswordNotGbkText);
            return std::nullopt;
        }
        return password.bytes();
    };
    hooks.bytes = [this](std::uint64_t done, std::uint64_t total) {
        moveWithBytes(20, 40, done, total);
    };
    OperationOutput output;
    output.choose = [this, &input] {
        return m_report.chooseTarget(input);
    };
    OperationInput source;
    source.path = toFsPath(input);
    const OperationResult result =
        decryptFrameAFile(std::move(source), output, m_context.cipher, hooks);
    if (result.outcome == Outcome::Done) {
        emit currentFileDone();
        m_pathBox->clear();
        return;
    }
    if (result.outcome == Outcome::ReadFailed)
        setProgress(20);
    m_report.report(result, input, OutcomeSubject::File, ReadPurpose::Decryption);
}

void FileTab::moveWithBytes(int from, int to, std::uint64_t done, std::uint64_t total)
{
    // No position can be derived from an empty total, so the bar stays where it is.
    if (total == 0)
        return;
    if (const int position = StepBytes{done, total, from, to}.position();
        position != m_progress->value())
        setProgress(position);
}

void FileTab::setProgress(int position)
{
    // show() runs on every call, so the first step makes the bar visible whatever state the form
    // left it in.
    m_progress->show();
    m_progress->setValue(position);
    keepPainting();
}

} // namespace corvane
