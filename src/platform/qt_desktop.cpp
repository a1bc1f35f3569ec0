#include "platform/qt_desktop.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include "common/file_io.h"
#include "platform/qt_paths.h"
#include "platform/shell_link.h"

namespace corvane {
namespace {

// Shell Link files are a few hundred bytes; anything much larger is not one.
constexpr std::uint64_t kLargestShortcutFile = 1024 * 1024;

QMessageBox::Icon toQtIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

bool QtDesktop::showFileDialog(QWidget* parent, CommonFileDialog& dialog)
{
    const QString start = dialog.fileName.isEmpty() ? dialog.initialFolder : dialog.fileName;
    const QString chosen = dialog.kind == CommonFileDialog::Kind::Save
                               ? QFileDialog::getSaveFileName(parent, QString(), start)
                               : QFileDialog::getOpenFileName(parent, QString(), start);
    if (chosen.isEmpty())
        return false;
    dialog.fileName = QDir::toNativeSeparators(chosen);
    return true;
}

QString QtDesktop::browseForFolder(QWidget* parent, const QString& title)
{
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(parent, title));
}

MessageAnswer QtDesktop::showMessage(QWidget* parent, const QString& text, const QString& title,
                                     MessageIcon icon, MessageButtons buttons)
{
    const auto qtButtons = buttons == MessageButtons::OkCancel
                               ? QMessageBox::Ok | QMessageBox::Cancel
                               : QMessageBox::StandardButtons(QMessageBox::Ok);
    const QString shownTitle = title.isEmpty() ? QApplication::applicationDisplayName() : title;
    QMessageBox box(toQtIcon(icon), shownTitle, text, qtButtons, parent);
    return box.exec() == QMessageBox::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void QtDesktop::setClipboardText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

void QtDesktop::openAddress(const QUrl& address)
{
    QDesktopServices::openUrl(address);
}

void QtDesktop::openPath(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool QtDesktop::startProgram(const QString& program)
{
    return QProcess::startDetached(program, QStringList());
}

QString QtDesktop::programDirectory()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}

QString QtDesktop::specialFolder(SpecialFolder kind)
{
    switch (kind) {
    case SpecialFolder::Documents:
        return QDir::toNativeSeparators(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    }
    return QDir::toNativeSeparators(QDir::homePath());
}

QString QtDesktop::resolveShortcut(const QString& path)
{
    return resolveShellLinkFile(path);
}

void QtDesktop::pause(int milliseconds)
{
    // A nested loop that paints and answers the desktop but takes no clicks or keys, so no
    // second handler can start while the first one waits.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString resolveShellLinkFile(const QString& path)
{
    const FileContent file = readWholeFile(toFsPath(path), kLargestShortcutFile, 0);
    if (file.status != ReadStatus::Ok)
        return {};
    const auto target = shellLinkLocalPath(file.bytes);
    if (!target)
        return {};
    const QString local = QString::fromStdString(*target);
    return QFileInfo::exists(local) ? local : QString();
}

} // namespace corvane
