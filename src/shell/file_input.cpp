#include "shell/file_input.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>

#include "common/file_size.h"
#include "common/rule_texts.h"
#include "filecrypt/file_page.h"
#include "folder/folder_page.h"
#include "mailkeys/mail_page.h"
#include "platform/qt_paths.h"
#include "ui_file_page.h"
#include "ui_folder_page.h"
#include "ui_mail_page.h"

namespace corvane {
namespace {

// The first local file a drag carries, or an empty text. The path is taken from the URL's
// percent-encoded bytes, so a name that is not UTF-8 arrives as it is on disk.
QString draggedFile(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return {};
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
#ifndef Q_OS_WIN
        if (url.host().isEmpty()) {
            const QByteArray bytes =
                QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
            return fromFsPath(std::filesystem::path(bytes.toStdString()));
        }
#endif
        return QDir::toNativeSeparators(url.toLocalFile());
    }
    return {};
}

} // namespace

FileInput::FileInput(const TabContext& context, const FilePage& filePage, const MailPage& mailPage,
                     const FolderPage& folderPage, QTabWidget* tabs, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_fileBox(filePage.ui->编辑框1)
    , m_mailBox(mailPage.ui->密邮编辑框2)
    , m_fileSize(filePage.ui->标签wj)
    , m_mailSize(mailPage.ui->标签my)
    , m_fileStatus(filePage.ui->标签信息框)
    , m_mailStatus(mailPage.ui->标签信息框2)
    , m_tabs(tabs)
    , m_folderBox(folderPage.ui->文件夹编辑框WJ)
{
    connect(filePage.ui->按钮1, &QPushButton::clicked, this, &FileInput::chooseForFileTab);
    connect(mailPage.ui->按钮2, &QPushButton::clicked, this, &FileInput::chooseForMailTab);
    connect(m_fileBox, &QLineEdit::textChanged, this, &FileInput::fileBoxChanged);
    connect(m_mailBox, &QLineEdit::textChanged, this, &FileInput::mailBoxChanged);
    qApp->installEventFilter(this);
}

bool FileInput::isShortcutPath(const QString& path)
{
    return toFsPath(path).string().ends_with("lnk");
}

bool FileInput::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &m_context.window)
        return false;
    auto* drop = static_cast<QDropEvent*>(event); // DragEnter and DragMove derive from it
    const QString path = draggedFile(drop->mimeData());
    if (path.isEmpty())
        return false; // not a file: text drags stay with the edit boxes
    // The window only reads the file. Answering "moved" would let a source that honours moves
    // (a Shift drag from a file manager) delete the original, so the drop is taken as a copy
    // or a link, and a drag that offers neither is refused.
    const Qt::DropActions offered = drop->possibleActions();
    const Qt::DropAction taken = offered.testFlag(Qt::CopyAction)   ? Qt::CopyAction
                                 : offered.testFlag(Qt::LinkAction) ? Qt::LinkAction
                                                                    : Qt::IgnoreAction;
    // (While a handler runs, the busy guard refuses drops before they get here.)
    if (taken == Qt::IgnoreAction) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(taken);
    drop->accept();
    if (type == QEvent::Drop) {
        // Taken after the drop has finished, so a message box never holds up the drag source.
        QMetaObject::invokeMethod(
            this, [this, path] { takeDrop(path); }, Qt::QueuedConnection);
    }
    return true;
}

void FileInput::chooseForFileTab()
{
    runHandler(m_context.busy, [this] {
        if (chooseFile())
            setFileBox(m_context.fileDialog.fileName);
    });
}

void FileInput::chooseForMailTab()
{
    runHandler(m_context.busy, [this] {
        if (chooseFile())
            setMailBox(m_context.fileDialog.fileName);
    });
}

// Shows the open dialog; the chosen file (a shortcut's target) becomes the current file.
bool FileInput::chooseFile()
{
    CommonFileDialog& dialog = m_context.fileDialog;
    dialog.kind = CommonFileDialog::Kind::Open;
    if (!m_context.desktop.showFileDialog(&m_context.window, dialog))
        return false;
    if (isShortcutPath(dialog.fileName)) {
        dialog.fileName = m_context.desktop.resolveShortcut(dialog.fileName);
        if (dialog.fileName.isEmpty()) {
            m_context.desktop.showMessage(&m_context.window, QStringLiteral("无效快捷方式"));
            return false;
        }
    }
    return true;
}

void FileInput::takeDroppedFile(const QString& path)
{
    runHandler(m_context.busy, [this, &path] {
        if (isShortcutPath(path)) {
            // A dropped shortcut serves the file tab only.
            const QString target = m_context.desktop.resolveShortcut(path);
            if (target.isEmpty())
                m_context.desktop.showMessage(&m_context.window, QStringLiteral("无效快捷方式"));
            else
                setFileBox(target);
            return;
        }
        setFileBox(path);
        setMailBox(path);
    });
}

void FileInput::takeFirstFile(const QStringList& files)
{
    if (files.isEmpty())
        return;
    takeDroppedFile(files.front());
    if (files.size() > 1) {
        runHandler(m_context.busy, [this, othersLeft = files.size() - 1] {
            m_fileStatus->setText(
                QStringLiteral(
                    "一次只处理一个文件：已选第一个，其余%1个未选。请输入密码后点击加密或解密。")
                    .arg(othersLeft));
        });
    }
}

void FileInput::takeDrop(const QString& path)
{
    std::error_code error;
    const bool folderTabShows = m_tabs->currentWidget()->isAncestorOf(m_folderBox);
    if (folderTabShows && std::filesystem::is_directory(toFsPath(path), error)) {
        runHandler(m_context.busy, [this, &path] { m_folderBox->setText(path); });
        return;
    }
    takeDroppedFile(path);
}

void FileInput::setFileBox(const QString& path)
{
    if (m_fileBox->text() == path)
        fileBoxChanged(path);
    else
        m_fileBox->setText(path);
}

void FileInput::setMailBox(const QString& path)
{
    if (m_mailBox->text() == path)
        mailBoxChanged(path);
    else
        m_mailBox->setText(path);
}

void FileInput::fileBoxChanged(const QString& text)
{
    if (!text.isEmpty()) {
        m_fileStatus->setText(
            QStringLiteral("请输入密码后点击加密或解密，加密时需要再次确认密码，解密时不需要。"));
        m_context.fileDialog.fileName = text; // the next dialog starts at this file
    }
    // Each box warns on the other tab's status line, in that tab's words.
    showSize(text, m_fileSize, m_mailStatus, statusLineText(tooLargeToMailEncryptText()),
             statusLineText(slowToMailEncryptText()));
}

void FileInput::mailBoxChanged(const QString& text)
{
    showSize(text, m_mailSize, m_fileStatus, statusLineText(tooLargeToEncryptText()),
             statusLineText(slowToEncryptText()));
}

void FileInput::showSize(const QString& path, QLabel* sizeLabel, QLabel* otherStatus,
                         const QString& tooLarge, const QString& slow)
{
    const std::int64_t size = wholeMegabytes(toFsPath(path));
    sizeLabel->setText(fileSizeText(size));
    if (size > kTabEncryptLimitMegabytes)
        otherStatus->setText(tooLarge);
    else if (size > kTabSlowEncryptMegabytes)
        otherStatus->setText(slow);
}

} // namespace corvane
