#include "platform/qt_desktop.h"

#include <filesystem>
#include <iterator>
#include <memory>
#include <system_error>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include "common/file_read.h"
#include "common/shell_link.h"
#include "platform/qt_paths.h"

namespace corvane {
namespace {

// Shell Link files are a few hundred bytes; anything much larger is not one.
constexpr std::uint64_t kLargestShortcutFile = 1024 * 1024;

// The folder itself or the closest of its parents that exists, else the home folder.
QString nearestFolder(std::filesystem::path folder)
{
    std::error_code error;
    while (!folder.empty() && folder.has_relative_path()) {
        if (std::filesystem::is_directory(folder, error))
            return QFile::decodeName(QByteArray::fromStdString(folder.native()));
        folder = folder.parent_path();
    }
    return QDir::homePath();
}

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

// Where a file dialog starts: the proposed file, else the initial folder. Qt types a start
// that does not exist into the name box as a file name ("Documents" when that folder is
// missing), so a missing folder gives way to the nearest folder that exists.
QString dialogStart(const CommonFileDialog& dialog)
{
    // The dialog shows names as Qt decodes them; the exact path is found again afterwards.
    const std::filesystem::path start =
        toFsPath(dialog.fileName.isEmpty() ? dialog.initialFolder : dialog.fileName);
    std::error_code error;
    if (dialog.fileName.isEmpty() && !std::filesystem::is_directory(start, error))
        return nearestFolder(start);
    if (!dialog.fileName.isEmpty() && !std::filesystem::is_directory(start.parent_path(), error))
        return nearestFolder(start.parent_path());
    return QFile::decodeName(QByteArray::fromStdString(start.native()));
}

// A message box as wide as its title needs, with room for the buttons of the window's frame:
// a narrow box would show its title cut short.
void keepTitleVisible(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    constexpr int kFrameButtonsRoom = 160;
    const int wanted = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar"))
                           .horizontalAdvance(box.windowTitle()) +
                       kFrameButtonsRoom;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount()); // owned by the layout
}

// The open, save and folder dialogs open at a size whose list shows each file's name, size,
// type and date in full; Qt's own 600 x 412 cuts the columns short.
constexpr QSize kFileDialogSize(880, 520);

// A file's size as Chinese programs write it, in one style: 字节, then KB, MB, GB, TB (of 1024)
// with two decimals. Qt's own formats mix styles (its Chinese locale writes "195.31 kB" beside
// "43 字节").
QString fileSizeText(qint64 bytes)
{
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    return QLocale().toString(value, 'f', 2) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

// Qt's file list formats sizes and dates by the system's locale, which is English under C;
// these columns follow the program's default locale instead (set by useChineseLocale). The
// type column already does. Sizes as fileSizeText writes them. Sorting still goes by the list's
// own values.
class LocaleFileColumns final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        enum Column { Name, Size, Type, Date };
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != Size && index.column() != Date))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == Size)
            return files->isDir(source) ? QIdentityProxyModel::data(index, role)
                                        : fileSizeText(files->size(source));
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    }
};

// What every file dialog of the programs shares: its size, the locale of its columns, and
// columns as wide as what they show (Qt sizes them for short English texts, which cuts
// Chinese types and dates), the name taking the rest.
void prepareFileDialog(QFileDialog& box)
{
    box.setProxyModel(new LocaleFileColumns(&box)); // owned by the dialog
    box.resize(kFileDialogSize);
    if (auto* list = box.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* const header = list->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
}

} // namespace

bool QtDesktop::showFileDialog(QWidget* parent, CommonFileDialog& dialog)
{
    const bool saving = dialog.kind == CommonFileDialog::Kind::Save;
    QString start = dialogStart(dialog);
    for (;;) {
        // Qt's dialog decodes a name that is not UTF-8 lossily and would then call the file
        // missing; it checks nothing here, the exact path is found and checked afterwards.
        QFileDialog box(parent, QString(), start);
        box.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        box.setFileMode(QFileDialog::AnyFile);
        prepareFileDialog(box);
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
            return false;
        const QString chosen = box.selectedFiles().constFirst();
        const QString exact = losslessPath(QDir::toNativeSeparators(chosen));
        std::error_code error;
        const bool shownExists = std::filesystem::exists(toFsPath(chosen), error);
        const bool exists = std::filesystem::exists(toFsPath(exact), error);
        if (!saving && !exists) {
            QMessageBox::warning(
                parent, QApplication::applicationDisplayName(),
                QCoreApplication::translate("QFileDialog",
                                            "%1\nFile not found.\nPlease verify the correct "
                                            "file name was given.")
                    .arg(QFileInfo(chosen).fileName()));
            start = chosen;
            continue;
        }
        // The dialog asks before replacing a file only when it sees the name as written; a
        // name that is not UTF-8 shows to it as another name, so the question is asked here.
        if (saving && exists && !shownExists &&
            QMessageBox::warning(
                parent, QApplication::applicationDisplayName(),
                QCoreApplication::translate("QFileDialog",
                                            "%1 already exists.\nDo you want to replace it?")
                    .arg(QFileInfo(chosen).fileName()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return false;
        dialog.fileName = exact;
        return true;
    }
}

QString QtDesktop::browseForFolder(QWidget* parent, const QString& title)
{
    QFileDialog box(parent, title);
    box.setFileMode(QFileDialog::Directory);
    box.setOption(QFileDialog::ShowDirsOnly);
    prepareFileDialog(box);
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return {};
    return losslessPath(QDir::toNativeSeparators(box.selectedFiles().constFirst()));
}

MessageAnswer QtDesktop::showMessage(QWidget* parent, const QString& text, const QString& title,
                                     MessageIcon icon, MessageButtons buttons)
{
    const auto qtButtons = buttons == MessageButtons::OkCancel
                               ? QMessageBox::Ok | QMessageBox::Cancel
                               : QMessageBox::StandardButtons(QMessageBox::Ok);
    const QString shownTitle = title.isEmpty() ? QApplication::applicationDisplayName() : title;
    QMessageBox box(toQtIcon(icon), shownTitle, text, qtButtons, parent);
    keepTitleVisible(box);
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

QString QtDesktop::programSearchPath()
{
    return qEnvironmentVariable("PATH") + QStringLiteral(":/usr/bin");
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
    // A nested loop that paints and answers the desktop; the busy guard of the waiting
    // handler discards clicks and keys meanwhile, so no second handler can start.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool loadQtChineseTranslation()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator->setParent(QCoreApplication::instance()); // owned by the application
    return QCoreApplication::installTranslator(translator.release());
}

void useChineseLocale()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

QString resolveShellLinkFile(const QString& path)
{
    const FileContent file = readWholeFile(toFsPath(path), kLargestShortcutFile, 0);
    if (file.status != ReadStatus::Ok)
        return {};
    const auto target = shellLinkLocalPath(file.bytes);
    if (!target)
        return {};
    const std::filesystem::path local(*target);
    std::error_code error;
    return std::filesystem::exists(local, error) ? fromFsPath(local) : QString();
}

} // namespace corvane
