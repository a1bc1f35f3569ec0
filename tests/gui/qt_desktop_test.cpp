// The parts of the real Desktop that need no person at the screen.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "platform/qt_desktop.h"
#include "platform/qt_paths.h"

namespace corvane::test {
namespace {

// The pause keeps the event loop turning (so the window repaints), then returns.
TEST(QtDesktop, PauseKeepsTheEventLoopTurning)
{
    QtDesktop desktop;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(1);
    desktop.pause(40);
    EXPECT_GT(ticks, 0);
}

TEST(QtDesktop, ProgramFolderAndShortcutsOfMissingFiles)
{
    QtDesktop desktop;
    EXPECT_EQ(desktop.programDirectory(), QCoreApplication::applicationDirPath());
    // Installed programs are found in /usr/bin even with a short PATH.
    EXPECT_EQ(desktop.programSearchPath(),
              qEnvironmentVariable("PATH") + QStringLiteral(":/usr/bin"));
    EXPECT_FALSE(desktop.specialFolder(SpecialFolder::Documents).isEmpty());
    EXPECT_EQ(desktop.resolveShortcut(QStringLiteral("no-such.lnk")), QString());
}

// Qt's own dialogs speak Chinese once the translation is loaded, whatever the locale.
TEST(QtDesktop, QtsOwnDialogsSpeakChinese)
{
    ASSERT_TRUE(loadQtChineseTranslation());
    QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Find Directory"),
              QStringLiteral("查找目录"));
}

// Paths carry names that are not UTF-8 exactly: text and bytes convert both ways without loss,
// and valid UTF-8 reads as it always did.
TEST(QtPaths, BytesAndTextConvertWithoutLoss)
{
    const std::string names[] = {
        "/tmp/plain.txt",
        "/tmp/\xE6\x96\x87\xE4\xBB\xB6.txt", // 文件.txt
        "bad-\xFF\xFE.txt",
        "overlong-\xC0\xAF",
        "surrogate-\xED\xA0\x80",
        "cut-\xE6\x96",
        "four-\xF0\x9F\x98\x80\x80",
    };
    for (const std::string& name : names) {
        const QString text = fromFsPath(name);
        EXPECT_EQ(toFsPath(text).native(), name) << name;
    }
    EXPECT_EQ(fromFsPath("/tmp/\xE6\x96\x87\xE4\xBB\xB6.txt"), QStringLiteral("/tmp/文件.txt"));
    EXPECT_EQ(toFsPath(QStringLiteral("/tmp/文件.txt")).native(),
              "/tmp/\xE6\x96\x87\xE4\xBB\xB6.txt");
}

// What Qt's dialog reports for a name that is not UTF-8 (its lossy decoding) leads back to
// the file on disk, in a folder whose name is not UTF-8 either.
TEST(QtPaths, DialogAnswersFindTheExactFile)
{
    const std::filesystem::path folder = std::filesystem::current_path() / "dir-\xFE";
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "bad-\xFF\xFE.txt";
    std::ofstream(file) << "x";
    const auto shownByQt = [](const std::filesystem::path& path) {
        return QFile::decodeName(QByteArray::fromStdString(path.native()));
    };

    EXPECT_EQ(toFsPath(losslessPath(shownByQt(file))), file);
    EXPECT_EQ(toFsPath(losslessPath(shownByQt(folder))), folder);
    // A new name in that folder (a save dialog's answer) keeps the name as typed.
    EXPECT_EQ(toFsPath(losslessPath(shownByQt(folder / "new.txt"))), folder / "new.txt");
    // Two names that Qt shows alike: neither is guessed.
    std::ofstream(folder / "bad-\xFE\xFF.txt") << "y";
    EXPECT_FALSE(std::filesystem::exists(toFsPath(losslessPath(shownByQt(file)))));
}

// Names on the command line reach the windows as absolute paths with every byte kept, whatever
// characters they hold.
TEST(QtPaths, CommandLineNamesBecomeExactAbsolutePaths)
{
    const std::filesystem::path here = std::filesystem::current_path();
    const std::vector<std::string> names = {
        "-x 报告.cvd", "it's \"$HOME\"\nline two", "bad-\xFF\xFE", "/already/absolute", "",
    };
    const QStringList paths = commandLinePaths(names);
    ASSERT_EQ(paths.size(), 5);
    EXPECT_EQ(toFsPath(paths[0]), here / "-x 报告.cvd");
    EXPECT_EQ(toFsPath(paths[1]), here / "it's \"$HOME\"\nline two");
    EXPECT_EQ(toFsPath(paths[2]).native(), (here / "bad-\xFF\xFE").native());
    EXPECT_EQ(paths[3], QStringLiteral("/already/absolute"));
    EXPECT_EQ(paths[4], QString());
}

// Answers Qt's real file dialog as a person at the screen does, and only once the dialog can be
// answered: shown, active, and with its folder listed (the listing fills in from a thread). Acting
// on a timer alone raced the dialog: QFileDialog::selectFile types the name for us only while
// the name box has no focus, so an answer that came after the dialog took the focus left the
// box empty, "accepted" the folder, and the dialog stayed open for ever. A dialog that is not
// ready within the limit is closed and the reason kept, so the test fails instead of hanging.
class DialogPerson
{
public:
    DialogPerson()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { look(); });
        m_timer.start(10);
    }

    // How to answer the next dialog: type `name` and click its accept button, or cancel it
    // when the name is empty.
    void willAnswer(const QString& name)
    {
        m_answer = name;
        m_answered.clear();
        m_deadline.setRemainingTime(kReadyWithin);
    }

    bool answered() const { return !m_answer.has_value(); }

    QString shownFolder; // where the dialog was when answered
    QString nameBoxText; // what its name box held then
    QStringList problems;
    std::function<void(QFileDialog&)> onReady; // looks at the ready dialog before answering

private:
    static constexpr std::chrono::seconds kReadyWithin{10};

    void look()
    {
        QWidget* const modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            problems << QStringLiteral("message: ") + box->text();
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog || !m_answer || dialog == m_answered) {
            problems << QStringLiteral("a window not expected: ") +
                            modal->metaObject()->className();
            modal->close();
            return;
        }
        if (!ready(*dialog)) {
            if (m_deadline.hasExpired()) {
                problems << QStringLiteral("the dialog never got ready to be answered");
                m_answer.reset();
                dialog->reject();
            }
            return;
        }
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        shownFolder = dialog->directory().absolutePath();
        nameBoxText = nameBox->text();
        if (onReady)
            onReady(*dialog);
        const QString name = *m_answer;
        m_answer.reset();
        m_answered = dialog;
        if (name.isEmpty()) {
            dialog->reject();
            return;
        }
        nameBox->setText(name);
        const auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* const accept =
            buttons ? buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen
                                          ? QDialogButtonBox::Open
                                          : QDialogButtonBox::Save)
                    : nullptr;
        if (!accept || !accept->isEnabled()) {
            problems << QStringLiteral("no accept button to click");
            dialog->reject();
            return;
        }
        accept->click();
    }

    // Qt's own widget dialog (not a native one), shown and active, its folder listed. The
    // folders of these tests hold an ordinary file, so a listing without entries is one still
    // loading (a name that is not UTF-8 is never listed: Qt cannot find the name it decoded).
    static bool ready(QFileDialog& dialog)
    {
        const auto* model = dialog.findChild<QFileSystemModel*>();
        return dialog.isVisible() && QApplication::activeWindow() == &dialog && model &&
               dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) &&
               model->rowCount(model->index(dialog.directory().absolutePath())) > 0;
    }

    QTimer m_timer;
    QDeadlineTimer m_deadline;
    std::optional<QString> m_answer;
    QPointer<QFileDialog> m_answered;
};

// The real open dialog (Qt's own, answered by a person who picks the shown name) hands back the
// exact path; a start folder that does not exist is not typed into its name box.
TEST(QtDesktop, OpenDialogReturnsTheExactFileAndStartsInAFolderThatExists)
{
    const std::filesystem::path folder = std::filesystem::current_path();
    const std::filesystem::path file = folder / "bad-\xFF\xFE.txt";
    std::ofstream(file) << "x";
    std::ofstream(folder / "plain.txt") << "y"; // listed, unlike the other: see DialogPerson
    const QString folderText = fromFsPath(folder);

    QtDesktop desktop;
    DialogPerson person;

    CommonFileDialog missingStart;
    missingStart.initialFolder = folderText + QStringLiteral("/Documents");
    person.willAnswer({});
    EXPECT_FALSE(desktop.showFileDialog(nullptr, missingStart));
    EXPECT_TRUE(person.answered());
    EXPECT_EQ(person.nameBoxText, QString());
    EXPECT_EQ(person.shownFolder, QDir(folderText).absolutePath());

    CommonFileDialog open;
    open.initialFolder = folderText;
    // The name as the dialog lists it (Qt's lossy decoding of the bytes).
    person.willAnswer(QFile::decodeName(QByteArray::fromStdString(file.filename().native())));
    EXPECT_TRUE(desktop.showFileDialog(nullptr, open));
    EXPECT_TRUE(person.answered());
    EXPECT_EQ(toFsPath(open.fileName), file);
    EXPECT_TRUE(person.problems.isEmpty()) << person.problems.join('\n').toStdString();
}

// Whatever the system's locale (the tests may run under C), the programs format for Chinese:
// the open dialog lists each file's size, type and date in Chinese (sizes in 字节, KB, MB),
// and shows those columns and the name in full.
TEST(QtDesktop, OpenDialogListsFilesInChineseAndInFull)
{
    const QLocale before;
    useChineseLocale();
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    EXPECT_EQ(QLocale(), chinese);

    const std::filesystem::path folder = std::filesystem::current_path();
    std::ofstream(folder / "notes.txt") << "hello";
    std::ofstream(folder / "photo.bin").close();
    std::filesystem::resize_file(folder / "photo.bin", 3 * 1048576 + 300000);
    std::ofstream(folder / "scan.bin").close();
    std::filesystem::resize_file(folder / "scan.bin", 200000);

    std::map<QString, QStringList> rows; // name, size, type and date as the list shows them
    QStringList clipped; // columns narrower than a text of theirs, or cut off by the view
    DialogPerson person;
    person.onReady = [&](QFileDialog& dialog) {
        auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view)
            return;
        const QAbstractItemModel* model = view->model();
        const QModelIndex root = view->rootIndex();
        const QHeaderView* header = view->header();
        const QFontMetrics metrics(view->font());
        // The list's items keep a margin on either side of their text.
        const int margins =
            2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        // The header sizes its columns to their contents on a delayed pass after the rows
        // arrive: measure again until that pass has run, for a second at most.
        QElapsedTimer settling;
        settling.start();
        for (;;) {
            rows.clear();
            clipped.clear();
            for (int row = 0; row < model->rowCount(root); ++row) {
                QStringList& shown = rows[model->index(row, 0, root).data().toString()];
                for (int column = 0; column < 4; ++column)
                    shown << model->index(row, column, root).data().toString();
            }
            for (int column = 0; column < 4; ++column) {
                const QString title = model->headerData(column, Qt::Horizontal).toString();
                int needed = header->fontMetrics().horizontalAdvance(title);
                for (const auto& [name, shown] : rows) {
                    const int icon = column == 0 ? view->iconSize().width() : 0;
                    needed =
                        std::max(needed, metrics.horizontalAdvance(shown[column]) + icon + margins);
                }
                const bool cut =
                    header->sectionViewportPosition(column) + header->sectionSize(column) >
                    view->viewport()->width();
                if (cut || header->sectionSize(column) < needed)
                    clipped << title;
            }
            if (clipped.isEmpty() || settling.hasExpired(1000))
                break;
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    };

    QtDesktop desktop;
    CommonFileDialog open;
    open.initialFolder = fromFsPath(folder);
    person.willAnswer({});
    EXPECT_FALSE(desktop.showFileDialog(nullptr, open));
    QLocale::setDefault(before);

    ASSERT_TRUE(rows.contains(QStringLiteral("notes.txt")) &&
                rows.contains(QStringLiteral("photo.bin")));
    const QStringList& notes = rows[QStringLiteral("notes.txt")];
    EXPECT_EQ(notes[1], QStringLiteral("5 字节"));
    EXPECT_EQ(rows[QStringLiteral("photo.bin")][1], QStringLiteral("3.29 MB"));
    // One style for every size: KB as MB, never Qt's "kB" beside "字节".
    EXPECT_EQ(rows[QStringLiteral("scan.bin")][1], QStringLiteral("195.31 KB"));
    for (const auto& [name, shown] : rows) {
        EXPECT_FALSE(shown[2].contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            << shown[2].toStdString();
        const QDateTime modified =
            QFileInfo(fromFsPath(folder / name.toStdString())).lastModified();
        EXPECT_EQ(shown[3], chinese.toString(modified, QLocale::ShortFormat));
    }
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('|').toStdString();
    EXPECT_TRUE(person.problems.isEmpty()) << person.problems.join('\n').toStdString();
}

} // namespace
} // namespace corvane::test
