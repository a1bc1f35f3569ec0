#include "filecrypt/file_tab.h"

#include "filecrypt/file_page.h"

#include <optional>
#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "cipher/data_encryption.h"
#include "common/file_io.h"
#include "common/password_rules.h"
#include "format/encrypted_frame.h"
#include "format/file_image.h"
#include "format/file_operations.h"
#include "platform/gbk_text.h"
#include "platform/picture_button.h"
#include "platform/qt_paths.h"
#include "platform/strength_label.h"
#include "platform/widget_style.h"

namespace corvane {
namespace {

constexpr int kPause = 500; // milliseconds between the first steps
constexpr std::int64_t kLargestMegabytes = 100;
constexpr std::int64_t kSlowMegabytes = 10;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString readFailureMessage(ReadStatus status, bool decrypting)
{
    switch (status) {
    case ReadStatus::Missing:
        return text("文件不存在，请重新选择文件！");
    case ReadStatus::NotRegularFile:
        return text("所选的不是普通文件，无法读取！");
    case ReadStatus::TooLarge:
        return decrypting ? text("文件大于本程序能加密的大小，不是本程序所加密的文件！")
                          : text("文件大于100M，无法进行高强度加密。");
    case ReadStatus::Unreadable:
    case ReadStatus::Ok:
        break;
    }
    return text("文件无法读取，请检查文件是否被占用或没有读取权限！");
}

QString writeFailureMessage(WriteStatus status)
{
    return status == WriteStatus::TargetNotRegular
               ? text("保存位置不是普通文件，无法保存！")
               : text("文件保存失败，请检查保存位置是否可写、磁盘空间是否足够！");
}

} // namespace

FileTab::FileTab(const TabContext& context, const FilePage& page, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_pathBox(page.ui.编辑框1)
    , m_password(page.ui.密码编辑框)
    , m_confirmation(page.ui.密码确认框)
    , m_status(page.ui.标签信息框)
    , m_sizeLabel(page.ui.标签wj)
    , m_progress(page.ui.进度条wj)
    , m_hint(page.ui.图片框提示1)
{
    connect(page.ui.图形按钮1, &PictureButton::clicked, this, &FileTab::encrypt);
    connect(page.ui.图形按钮2, &PictureButton::clicked, this, &FileTab::decrypt);
    new StrengthLabel(
        m_password, page.ui.标签强度, [] { return ProtectedKind::FileTab; }, this);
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
    m_status->setText(kOutOfMemoryText);
    tell(kOutOfMemoryText);
}

void FileTab::encryptCurrentFile()
{
    CommonFileDialog& dialog = m_context.fileDialog;
    dialog.kind = CommonFileDialog::Kind::Open;

    if (m_pathBox->text().isEmpty()) {
        refuseWithHint(text("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择‘选择.文件’."));
        return;
    }
    if (m_password->text().isEmpty()) {
        refuseWithHint(text("密码不能为空！请输入密码!可以是字母、数字、符号。"));
        return;
    }
    const PasswordBytes password(m_password->text());
    if (!password.valid()) {
        m_status->setText(kPasswordNotGbkText);
        return;
    }
    if (password.bytes().size() < kFilePasswordRule.shortestBytes) {
        m_status->setText(text("密码不能小于3位,可以是字母、数字、符号,请重新输入!"));
        return;
    }
    const PasswordBytes confirmation(m_confirmation->text());
    if (!confirmation.valid() || confirmation.bytes() != password.bytes()) {
        m_status->setText(text("验证密码不一致,请核对后请重新输入!"));
        return;
    }

    // The tab works on the file its box shows; the limits apply to that file.
    const QString input = m_pathBox->text();
    const std::int64_t megabytes = wholeMegabytes(toFsPath(input));
    m_sizeLabel->setText(fileSizeText(megabytes));
    if (megabytes > kLargestMegabytes) {
        m_status->setText(text("文件大于100M，无法进行高强度加密。"));
        return;
    }
    if (megabytes > kSlowMegabytes)
        m_status->setText(text("文件大于10M，高强度加密较慢，正在加密请稍等..."));

    setProgress(20);
    m_context.desktop.pause(kPause);
    // Both password hashes at once, before the content takes its memory.
    prepareFrameAEncryption(password.bytes());
    const auto afterRead = [this] {
        setProgress(40);
        m_context.desktop.pause(kPause);
    };
    OperationHooks hooks;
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
    OperationOutput output;
    output.choose = [this, &input] {
        return chooseTarget(input);
    };
    OperationInput source;
    source.path = toFsPath(input);
    const OperationResult result =
        encryptFrameAFile(std::move(source), output, &password.bytes(), 1, m_context.cipher, hooks);
    switch (result.outcome) {
    case Outcome::Done:
        emit currentFileDone();
        m_pathBox->clear();
        return;
    case Outcome::ReadFailed:
        afterRead();
        tell(readFailureMessage(result.read, false));
        return;
    case Outcome::AlreadyEncrypted:
        tell(text("该文件已是加密文件，重复加密会导致解密出错！"));
        return;
    case Outcome::WriteFailed:
        reportWriteFailure(result, input, text("加密文件没有保存，原文件没有改动。"));
        return;
    default:
        return; // the save dialog was cancelled
    }
}

void FileTab::decryptCurrentFile()
{
    CommonFileDialog& dialog = m_context.fileDialog;
    const QString input = m_pathBox->text();
    if (input.isEmpty()) {
        setProgress(20);
        refuseWithHint(text("请将要加密或解密的文件拖入软件窗口任意位置,或点击选择文件选择."));
        return;
    }

    // Both password hashes at once, before the image takes its memory. The checks below still
    // come first for the user; a password they refuse only cost this time.
    if (const PasswordBytes typed(m_password->text()); typed.valid())
        prepareFrameADecryption(toFsPath(input), typed.bytes());
    OperationHooks hooks;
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
        case OperationStep::BlockCipher:
            setProgress(100);
            break;
        }
    };
    hooks.password = [this]() -> std::optional<ByteSet> {
        if (m_password->text().isEmpty()) {
            refuseWithHint(text("密码不能为空！请输入正确地密码。解密不需要输入确认密码。"));
            return std::nullopt;
        }
        const PasswordBytes password(m_password->text());
        if (!password.valid()) {
            m_status->setText(kPasswordNotGbkText);
            return std::nullopt;
        }
        return password.bytes();
    };
    OperationOutput output;
    output.choose = [this, &input] {
        return chooseTarget(input);
    };
    OperationInput source;
    source.path = toFsPath(input);
    const OperationResult result =
        decryptFrameAFile(std::move(source), output, m_context.cipher, hooks);
    switch (result.outcome) {
    case Outcome::Done:
        emit currentFileDone();
        m_pathBox->clear();
        return;
    case Outcome::ReadFailed:
        setProgress(20);
        tell(readFailureMessage(result.read, true));
        return;
    case Outcome::NotOurs:
        tell(text("该文件不是本程序所加密的文件！或是未加密文件。"));
        return;
    case Outcome::OtherKind:
        tell(text(kOtherKindWindowText));
        return;
    case Outcome::WrongPassword:
        tell(text("输入的密码错误！"));
        return;
    case Outcome::Damaged:
        // Never write a wrong result: the "completed" text gives way to the failure.
        m_status->setText(text("文件已损坏，无法解密，没有写入任何文件。"));
        tell(text("文件已损坏或不完整，无法解密！"));
        return;
    case Outcome::WriteFailed:
        // A new plain file is no more readable than the file it comes from, as cp makes it.
        reportWriteFailure(result, input, text("解密文件没有保存，原文件没有改动。"));
        return;
    default:
        return; // a password the tab refused, or the save dialog cancelled
    }
}

std::optional<std::filesystem::path> FileTab::chooseTarget(const QString& input)
{
    // The save dialog proposes the tab's own file.
    CommonFileDialog& dialog = m_context.fileDialog;
    dialog.kind = CommonFileDialog::Kind::Save;
    dialog.fileName = input;
    if (!m_context.desktop.showFileDialog(&m_context.window, dialog))
        return std::nullopt;
    keepPainting();
    return toFsPath(dialog.fileName);
}

void FileTab::reportWriteFailure(const OperationResult& result, const QString& input,
                                 const QString& failureStatus)
{
    m_status->setText(failureStatus);
    m_context.fileDialog.fileName = input; // nothing was saved: the input stays the current file
    tell(writeFailureMessage(result.write.status));
}

void FileTab::refuseWithHint(const QString& status)
{
    m_hint->show();
    m_status->setText(status);
}

void FileTab::setProgress(int position)
{
    m_progress->show();
    m_progress->setValue(position);
    keepPainting();
}

void FileTab::tell(const QString& message)
{
    m_context.desktop.showMessage(&m_context.window, message);
}

} // namespace corvane
