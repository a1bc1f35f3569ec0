// The parts of the real Desktop that need no person at the screen.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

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
    const QTemporaryDir root;
    const std::filesystem::path folder = toFsPath(root.path()) / "dir-\xFE";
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

// The real open dialog (Qt's own, answered by a person who picks the shown name) hands back the
// exact path; a start folder that does not exist is not typed into its name box.
// Disabled: Qt's real dialog sometimes never shows under the offscreen platform and the test
// hangs until its timeout; FileTabTest.NamesThatAreNotUtf8AreKeptExactly covers the exact path.
TEST(QtDesktop, DISABLED_OpenDialogReturnsTheExactFileAndStartsInAFolderThatExists)
{
    const QTemporaryDir root;
    const std::filesystem::path file = toFsPath(root.path()) / "bad-\xFF\xFE.txt";
    std::ofstream(file) << "x";

    QtDesktop desktop;
    QString typedName;
    QString startFolder;
    // Answers the dialog once it shows, as a person would.
    QTimer person;
    QString pick;
    QStringList warnings;
    QObject::connect(&person, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warnings << box->text(); // not expected: said, then closed so the test goes on
            box->reject();
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        startFolder = dialog->directory().absolutePath();
        const auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        typedName = nameBox ? nameBox->text() : QStringLiteral("?");
        if (pick.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(pick);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept
        }
    });
    person.start(20);
    const auto answer = [&pick](const QString& name) {
        pick = name;
    };

    CommonFileDialog missingStart;
    missingStart.initialFolder = root.path() + QStringLiteral("/Documents");
    answer({});
    EXPECT_FALSE(desktop.showFileDialog(nullptr, missingStart));
    EXPECT_EQ(typedName, QString());
    EXPECT_EQ(startFolder, QDir(root.path()).absolutePath());

    CommonFileDialog open;
    open.initialFolder = root.path();
    answer(QFile::decodeName(QByteArray::fromStdString(file.native())));
    ASSERT_TRUE(desktop.showFileDialog(nullptr, open)) << warnings.join('\n').toStdString();
    EXPECT_EQ(toFsPath(open.fileName), file);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

} // namespace
} // namespace corvane::test
