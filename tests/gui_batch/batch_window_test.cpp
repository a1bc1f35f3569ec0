/*
 * Drives the batch tool's window, BatchMainWindow, on a FakeDesktop. Each test builds the window
 * over a fresh program folder inside a temporary directory, where the window makes its two
 * folders. The test then fills those folders, types passwords and clicks the encrypt and decrypt
 * buttons. Results are read from the status, summary and progress controls, from the files left in
 * both folders, and from what the fake desktop recorded: messages and their answers, opened paths
 * and addresses, and pauses. The onPause hook runs test code between the files of a run, which
 * lets tests fire input while a run is going.
 */
#include "batch/batch_main_window.h"

#include <utility>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "batch/batch_help_window.h"
#include "batch/default_password_window.h"
#include "common/gbk.h"
#include "format/text_codecs.h"
#include "platform/click_label.h"
#include "platform/maker_page.h"
#include "platform/qt_paths.h"
#include "support/fake_desktop.h"
#include "support/queued_input.h"
#include "support/strength_label_check.h"

namespace corvane {
namespace {

using test::expectStrengthLabel;
using test::FakeDesktop;

// These are the names of the two folders the window makes in its program folder. plain() and
// encrypted() build every path the tests use from them.
const QString kPlainFolder = QStringLiteral("已解密文件");
const QString kEncryptedFolder = QStringLiteral("已加密文件");

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a missing file compares equal to an
    // empty expectation.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The ASSERT ends only this helper, not the test; the failure is still recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList filesIn(const QString& folder)
{
    // Only files, hidden ones included, sorted by name, so subfolders never appear and lists
    // compare in a fixed order.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The program folder is a folder of its own, apart from the test's working directory, as
// when the tool is started from somewhere else.
class BatchWindowTest : public ::testing::Test
{
protected:
    // program is built from m_programRoot. That works because m_programRoot is declared first and
    // so already exists when program's initializer runs.
    BatchWindowTest()
        : program(QDir(m_programRoot.path()).filePath(QStringLiteral("程序")))
    {
        QDir().mkpath(program);
        // The window is made after its program folder exists, and it makes its two folders inside
        // it.
        m_window = std::make_unique<BatchMainWindow>(desktop, program);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    BatchMainWindow& window() { return *m_window; }

    template <class T = QWidget> T* control(const QString& name, QWidget* parent = nullptr)
    {
        // findChild searches all descendants. A missing control is reported with its name, and
        // null comes back.
        T* widget = (parent ? parent : m_window.get())->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QString status() { return control<QLabel>(QStringLiteral("超级标签1WJ"))->text(); }
    QString summary() { return control<QLabel>(QStringLiteral("超级标签3WJ"))->text(); }
    int progress() { return control<QProgressBar>(QStringLiteral("进度条1"))->value(); }
    QString boxText(const QString& name) { return control<QLineEdit>(name)->text(); }

    void click(const QString& name, QWidget* parent = nullptr)
    {
        // No settle follows: QTest's click is delivered synchronously, and the checks come right
        // after.
        QTest::mouseClick(control<QWidget>(name, parent), Qt::LeftButton);
    }
    void type(const QString& name, const QString& text, QWidget* parent = nullptr)
    {
        // Typed as a person would, within the box's limit (QTest cannot key in Chinese).
        auto* box = control<QLineEdit>(name, parent);
        box->setFocus();
        // Selecting all before insert replaces the whole text. insert keeps to the box's
        // maxLength, so 20 characters leave 15 in a password box.
        box->selectAll();
        box->insert(text);
    }
    void typePasswords(const QString& password, const QString& confirmation)
    {
        type(QStringLiteral("密码编辑框WJ"), password);
        type(QStringLiteral("密码确认框WJ"), confirmation);
    }
    void trigger(const QString& action)
    {
        control<QAction>(action)->trigger();
        // Processing events lets what the action starts, such as a dialog, exist before the test
        // looks for it.
        QCoreApplication::processEvents();
    }

    QString plain(const QString& name = {}) const
    {
        // An empty name gives the folder itself, while a name gives folder/name with a forward
        // slash.
        return QDir(program).filePath(kPlainFolder) + (name.isEmpty() ? "" : "/" + name);
    }
    QString encrypted(const QString& name = {}) const
    {
        return QDir(program).filePath(kEncryptedFolder) + (name.isEmpty() ? "" : "/" + name);
    }

    QTemporaryDir m_programRoot;
    const QString program;
    // desktop is declared before m_window, so the window is destroyed first and the fake desktop
    // outlives it.
    FakeDesktop desktop;
    std::unique_ptr<BatchMainWindow> m_window;
};

TEST_F(BatchWindowTest, ShowsItsLayoutAndMakesItsFoldersInTheProgramFolder)
{
    EXPECT_EQ(window().windowTitle(), QStringLiteral("Corvane批量加密 便携安全版 1.5"));
    EXPECT_EQ(window().size(), QSize(560, 570));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(window().minimumSize(), window().maximumSize());

    struct Control
    {
        const char* name;
        QRect geometry;
        const char* text;
    };
    const Control controls[] = {
        {"单选标准模式", {18, 23, 90, 22}, "强化模式"},
        {"进度条1", {366, 50, 152, 16}, nullptr},
        {"标准模式", {90, 99, 128, 160}, "已解密文件夹"},
        {"极速模式", {336, 99, 128, 160}, "已加密文件夹"},
        {"超级标签2WJ", {248, 120, 56, 128}, ""},
        {"超级标签1WJ", {5, 288, 438, 24}, "文件放入对应文件夹，单个大于200M不会被加密。"},
        {"密码编辑框WJ", {102, 335, 210, 25}, ""},
        {"超级默认加密", {358, 328, 136, 18}, "用默认密码加密"},
        {"超级加密", {387, 352, 80, 30}, nullptr},
        {"密码确认框WJ", {102, 390, 210, 25}, ""},
        {"超级解密", {387, 389, 80, 30}, nullptr},
        {"图片框4", {384, 4, 128, 40}, nullptr},
        {"公益", {520, 456, 24, 50}, "公益"},
    };
    for (const Control& c : controls) {
        QWidget* widget = control(QString::fromUtf8(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        // A null text means only the geometry is checked, whereas an empty string must match an
        // empty text.
        if (!c.text) {
            continue;
        }
        const QString text = QString::fromUtf8(c.text);
        // The widget's kind picks the getter. A widget that is none of these three kinds has its
        // geometry checked only.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), text) << c.name;
        } else if (auto* box = qobject_cast<QLineEdit*>(widget)) {
            EXPECT_EQ(box->text(), text) << c.name;
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), text) << c.name;
        }
    }
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("单选标准模式"))->isChecked());
    for (const char* name : {"密码编辑框WJ", "密码确认框WJ"}) {
        auto* box = control<QLineEdit>(QString::fromUtf8(name));
        EXPECT_EQ(box->echoMode(), QLineEdit::Password);
        EXPECT_EQ(box->maxLength(), 15);
    }
    auto* banner = control<QTextBrowser>(QStringLiteral("网页1"));
    // Links in the banner do not open by themselves, and its text comes from resources rather than
    // from the folder.
    EXPECT_FALSE(banner->openLinks());
    EXPECT_FALSE(banner->toPlainText().isEmpty()); // the page came from the resources

    // Both folders exist right after construction, before any button has been pressed.
    EXPECT_TRUE(QFileInfo(plain()).isDir());
    EXPECT_TRUE(QFileInfo(encrypted()).isDir());
}

TEST_F(BatchWindowTest, ExistingFoldersAreKeptAndAnUnwritableProgramFolderIsSaid)
{
    // A file already in the plain folder survives a second window built over the same folder.
    writeAll(plain(QStringLiteral("mine.txt")), "mine");
    BatchMainWindow again(desktop, program);
    EXPECT_EQ(readAll(plain(QStringLiteral("mine.txt"))), "mine");
    EXPECT_EQ(again.findChild<QLabel*>(QStringLiteral("超级标签1WJ"))->text(),
              QStringLiteral("文件放入对应文件夹，单个大于200M不会被加密。"));

    // A "program folder" that is a file: no folder can be made in it.
    writeAll(QDir(program).filePath(QStringLiteral("not-a-folder")), "x");
    // A path that is a file cannot hold folders, so the status line says the folders cannot be
    // written rather than giving its usual text.
    BatchMainWindow broken(desktop, QDir(program).filePath(QStringLiteral("not-a-folder")));
    EXPECT_TRUE(broken.findChild<QLabel*>(QStringLiteral("超级标签1WJ"))
                    ->text()
                    .contains(QStringLiteral("无法写入")));
}

// An installed copy keeps its folders in the user's home: the window makes them on its first
// start and says where, on a line under the folders and in the help. A run's summary stands
// on its own line beside it, and the line stays.
TEST_F(BatchWindowTest, PerUserFoldersAreMadeAndNamed)
{
    const QString home = QDir(m_programRoot.path()).filePath(QStringLiteral("home/vanfold"));
    // The fourth argument, true, builds the per-user kind of window. home does not exist yet and
    // is made, with its parents, together with both folders.
    BatchMainWindow installed(desktop, home, nullptr, true);
    EXPECT_TRUE(QFileInfo(QDir(home).filePath(kPlainFolder)).isDir());
    EXPECT_TRUE(QFileInfo(QDir(home).filePath(kEncryptedFolder)).isDir());
    auto* const where = installed.findChild<QLabel*>(QStringLiteral("标签文件夹位置"));
    const QString folders = QStringLiteral("“已解密文件”和“已加密文件”文件夹在：") + home;
    EXPECT_EQ(where->text(), folders);
    EXPECT_TRUE(BatchHelpWindow::helpText(home).contains(home));

    installed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&installed));
    writeAll(QDir(home).filePath(kPlainFolder + QStringLiteral("/a.txt")), "first");
    auto* const password = installed.findChild<QLineEdit*>(QStringLiteral("密码编辑框WJ"));
    auto* const confirmation = installed.findChild<QLineEdit*>(QStringLiteral("密码确认框WJ"));
    password->setText(QStringLiteral("pw-1234"));
    confirmation->setText(QStringLiteral("pw-1234"));
    // After a run, the summary label holds the count, while the folder line keeps its text and
    // stays shown.
    QTest::mouseClick(installed.findChild<QWidget*>(QStringLiteral("超级加密")), Qt::LeftButton);
    EXPECT_EQ(installed.findChild<QLabel*>(QStringLiteral("超级标签3WJ"))->text(),
              QStringLiteral("已加密1个文件。"));
    EXPECT_EQ(where->text(), folders);
    EXPECT_TRUE(where->isVisible());

    // A portable copy says nothing of the kind.
    EXPECT_EQ(control<QLabel>(QStringLiteral("标签文件夹位置"))->text(), QString());
    // The fixture's portable window leaves both the folder line and the summary empty, and its
    // help leaves out the home-folder part.
    EXPECT_EQ(summary(), QString());
    EXPECT_FALSE(BatchHelpWindow::helpText().contains(QStringLiteral("个人文件夹")));
}

TEST_F(BatchWindowTest, ButtonsAndPicturesOpenFoldersAndPages)
{
    click(QStringLiteral("标准模式"));
    click(QStringLiteral("极速模式"));
    // Here the 标准模式 and 极速模式 buttons open the plain and encrypted folders, in that order.
    EXPECT_EQ(desktop.openedPaths, (QStringList{plain(), encrypted()}));

    QTest::mousePress(control(QStringLiteral("图片框4")), Qt::LeftButton);
    click(QStringLiteral("公益"));
    ASSERT_EQ(desktop.openedAddresses.size(), 2U);
    EXPECT_EQ(desktop.openedAddresses[0], QUrl(QString::fromLatin1(kMakerPageAddress)));
    // The second address is longer than the first but starts with it, so the two always differ.
    EXPECT_TRUE(
        desktop.openedAddresses[1].toString().startsWith(QString::fromLatin1(kMakerPageAddress)));
    EXPECT_NE(desktop.openedAddresses[1], desktop.openedAddresses[0]);

    // The only mode stays selected and nothing else happens.
    click(QStringLiteral("单选标准模式"));
    // A click on the only radio button keeps it checked, leaves the status text alone and brings
    // up no message.
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("单选标准模式"))->isChecked());
    EXPECT_EQ(status(), QStringLiteral("文件放入对应文件夹，单个大于200M不会被加密。"));
    EXPECT_TRUE(control(QStringLiteral("标准模式"))->isEnabled());
    EXPECT_TRUE(control(QStringLiteral("极速模式"))->isEnabled());
    EXPECT_TRUE(desktop.messages.empty());
}

TEST_F(BatchWindowTest, RefusesBadPasswordsBeforeAskingOrReading)
{
    writeAll(plain(QStringLiteral("a.txt")), "plain");
    writeAll(encrypted(QStringLiteral("old")), "old");
    struct Case
    {
        const char* button;
        QString password;
        QString confirmation;
        QString expected;
    };
    // Each case is refused before the overwrite question, which the non-empty encrypted folder
    // would otherwise raise, and before any file is read. Decryption never looks at the
    // confirmation box, so "anything" in case 4 and "" in case 5 do not matter.
    const Case cases[] = {
        {"超级加密", "", "", "密码不能为空！请输入密码!可以是字母、数字、符号。"},
        {"超级加密", "abc", "abd", "验证密码不一致,请核对后请重新输入!"},
        {"超级加密", QStringLiteral("pw😀"), QStringLiteral("pw😀"),
         "密码含有无法识别的字符,请重新输入!"},
        {"超级解密", "", "anything", "密码不能为空！请输入正确地密码。解密不需要输入确认密码。"},
        {"超级解密", QStringLiteral("pw😀"), "", "密码含有无法识别的字符,请重新输入!"},
    };
    for (const Case& c : cases) {
        control<QLineEdit>(QStringLiteral("密码编辑框WJ"))->setText(c.password);
        control<QLineEdit>(QStringLiteral("密码确认框WJ"))->setText(c.confirmation);
        click(QString::fromUtf8(c.button));
        EXPECT_EQ(status(), c.expected) << c.button;
    }
    EXPECT_TRUE(desktop.messages.empty());
    // Neither folder changed: no file was written, moved or removed.
    EXPECT_EQ(filesIn(encrypted()), QStringList{QStringLiteral("old")});
    EXPECT_EQ(filesIn(plain()), QStringList{QStringLiteral("a.txt")});
}

TEST_F(BatchWindowTest, EncryptsAndDecryptsTheFoldersThroughTheWindow)
{
    writeAll(plain(QStringLiteral("a.txt")), "first file");
    writeAll(plain(QStringLiteral("照片.jpg")), QByteArray(5000, '\x7f'));
    // A file holding just KIND_MARKER counts as already encrypted, so the run skips it and it is
    // not copied to the encrypted folder.
    writeAll(plain(QStringLiteral("copy")), QByteArray::fromStdString(std::string(KIND_MARKER)));

    typePasswords(QStringLiteral("s3cret"), QStringLiteral("s3cret"));
    QStringList captions; // at each pause: the next file to come, or the folder alone
    // At each pause the encrypt button's caption shows the next file, or the folder alone after
    // the last one. The captions copy, 照片.jpg, then the folder show a.txt went first, here in name
    // order.
    desktop.onPause = [&](int) {
        captions << control<QAbstractButton>(QStringLiteral("超级加密"))->text();
    };
    click(QStringLiteral("超级加密"));
    desktop.onPause = {};
    const QString folder = QDir::toNativeSeparators(encrypted() + "/");
    EXPECT_EQ(captions,
              (QStringList{folder + "copy", folder + QStringLiteral("照片.jpg"), folder}));
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    // After a successful run the confirmation box is emptied while the password box keeps its
    // text.
    EXPECT_EQ(boxText(QStringLiteral("密码确认框WJ")), QString());
    EXPECT_EQ(boxText(QStringLiteral("密码编辑框WJ")), QStringLiteral("s3cret"));
    EXPECT_EQ(control<QLabel>(QStringLiteral("超级标签2WJ"))->text(),
              QStringLiteral("文件夹中共找到：3个文件"));
    EXPECT_EQ(summary(), QStringLiteral("已加密2个文件，跳过1个（已是加密文件：1）。"));
    EXPECT_EQ(control<QAbstractButton>(QStringLiteral("超级加密"))->text(),
              QDir::toNativeSeparators(encrypted() + "/"));
    // One pause per file, the skipped copy included, so three files give three pauses.
    EXPECT_EQ(desktop.pauses, (std::vector<int>{100, 100, 100})); // after skipped files too
    EXPECT_TRUE(desktop.messages.empty()); // the encrypted-files folder was empty
    EXPECT_EQ(filesIn(encrypted()),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("照片.jpg")}));

    // With the plain folder emptied, decryption raises no question. Only two files were encrypted,
    // so two come back and the plain folder is opened once.
    QFile::remove(plain(QStringLiteral("a.txt")));
    QFile::remove(plain(QStringLiteral("照片.jpg")));
    QFile::remove(plain(QStringLiteral("copy")));
    type(QStringLiteral("密码编辑框WJ"), QStringLiteral("s3cret"));
    click(QStringLiteral("超级解密"));
    EXPECT_EQ(status(), QStringLiteral("标准模式，解密已完成。"));
    EXPECT_EQ(summary(), QStringLiteral("已解密2个文件。"));
    EXPECT_EQ(progress(), 100);
    EXPECT_EQ(readAll(plain(QStringLiteral("a.txt"))), "first file");
    EXPECT_EQ(readAll(plain(QStringLiteral("照片.jpg"))), QByteArray(5000, '\x7f'));
    EXPECT_EQ(desktop.openedPaths, QStringList{plain()});
    // The mode button is enabled again once the run ends.
    EXPECT_TRUE(control<QRadioButton>(QStringLiteral("单选标准模式"))->isEnabled());
}

// The label beside the confirmation box judges the password for batch files (a password hash
// per guess) as it is typed, the default password too; a weak password still encrypts.
TEST_F(BatchWindowTest, StrengthLabelFollowsThePasswordAndBlocksNothing)
{
    auto* label = control<QLabel>(QStringLiteral("标签强度"));
    // An empty box shows an empty label. Each case below replaces the whole text, so levels do not
    // build on each other.
    expectStrengthLabel(label, QString());
    const struct
    {
        const char* password;
        const char* level;
    } cases[] = {
        {"abc", "弱"},      {"zhangwei1990", "弱"}, // a name and a year, in pinyin
        {"天长地久", "弱"}, {"钢琴橘子潜水艇邮票", "强"}, {"kx9mQ2pL", "强"}, {"", ""},
    };
    for (const auto& c : cases) {
        type(QStringLiteral("密码编辑框WJ"), QString::fromUtf8(c.password));
        SCOPED_TRACE(c.password);
        expectStrengthLabel(label, QString::fromUtf8(c.level));
    }

    writeAll(plain(QStringLiteral("a.txt")), "first file");
    typePasswords(QStringLiteral("abc"), QStringLiteral("abc"));
    // A weak password is encrypted like any other, and the label keeps its level after the run.
    click(QStringLiteral("超级加密"));
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    EXPECT_EQ(filesIn(encrypted()), QStringList{QStringLiteral("a.txt")});
    expectStrengthLabel(label, QStringLiteral("弱"));
}

// vanfold's boxes hold 15 characters; the label says when one is full.
TEST_F(BatchWindowTest, StrengthLabelSaysWhenABoxIsFull)
{
    auto* label = control<QLabel>(QStringLiteral("标签强度"));
    // Twenty characters are offered, the box keeps 15, and the label reports the limit.
    type(QStringLiteral("密码编辑框WJ"), QString(20, QLatin1Char('k')));
    EXPECT_EQ(label->text(), QStringLiteral("已到上限：最多15个字符"));
}

TEST_F(BatchWindowTest, AsksBeforeReplacingAndCancelChangesNothing)
{
    writeAll(plain(QStringLiteral("a.txt")), "new plain");
    writeAll(encrypted(QStringLiteral("a.txt")), "old encrypted");
    typePasswords(QStringLiteral("pw1"), QStringLiteral("pw1"));

    // answerMessage sets how the next question is answered. The recorded messages keep growing
    // across the three clicks.
    desktop.answerMessage(MessageAnswer::Cancel);
    click(QStringLiteral("超级加密"));
    ASSERT_EQ(desktop.messages.size(), 1U);
    EXPECT_EQ(desktop.messages[0].text,
              QStringLiteral("已加密文件夹不是空文件夹，是否继续覆盖加密文件夹？"));
    EXPECT_EQ(desktop.messages[0].title, QStringLiteral("提示！"));
    EXPECT_EQ(desktop.messages[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(readAll(encrypted(QStringLiteral("a.txt"))), "old encrypted");
    // A cancelled run puts back the usual status text and, unlike a finished run, leaves the
    // confirmation box filled.
    EXPECT_EQ(status(), QStringLiteral("文件放入对应文件夹，单个大于200M不会被加密。"));
    EXPECT_EQ(boxText(QStringLiteral("密码确认框WJ")), QStringLiteral("pw1"));

    desktop.answerMessage(MessageAnswer::Cancel);
    click(QStringLiteral("超级解密"));
    ASSERT_EQ(desktop.messages.size(), 2U);
    EXPECT_EQ(desktop.messages[1].text,
              QStringLiteral("已解密文件夹不是空文件夹，是否继续解密覆盖？"));
    EXPECT_EQ(readAll(plain(QStringLiteral("a.txt"))), "new plain");
    EXPECT_TRUE(desktop.openedPaths.isEmpty());

    // OK replaces the encrypted form.
    desktop.answerMessage(MessageAnswer::Ok);
    // With OK the old encrypted file is overwritten, and the new one starts with KIND_MARKER.
    click(QStringLiteral("超级加密"));
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    EXPECT_TRUE(readAll(encrypted(QStringLiteral("a.txt"))).startsWith(KIND_MARKER.data()));
}

TEST_F(BatchWindowTest, WrongPasswordWritesNothingAndSaysWhy)
{
    writeAll(plain(QStringLiteral("a.txt")), "plain a");
    typePasswords(QStringLiteral("right"), QStringLiteral("right"));
    click(QStringLiteral("超级加密"));
    // The plain file is changed after encryption, so a decryption that wrongly wrote would show up
    // as different content.
    writeAll(plain(QStringLiteral("a.txt")), "changed since");

    type(QStringLiteral("密码编辑框WJ"), QStringLiteral("wrong"));
    click(QStringLiteral("超级解密")); // the question is answered OK
    EXPECT_EQ(status(), QStringLiteral("标准模式，解密已完成。"));
    EXPECT_EQ(progress(), 40);
    // The wrong password makes the file count as skipped rather than failing the run, so the plain
    // file keeps its changed text.
    EXPECT_EQ(summary(), QStringLiteral("已解密0个文件，跳过1个（密码不符：1）。"));
    EXPECT_EQ(readAll(plain(QStringLiteral("a.txt"))), "changed since");
}

TEST_F(BatchWindowTest, DefaultPasswordIsSetInItsWindowAndEncryptsWithoutTyping)
{
    writeAll(plain(QStringLiteral("a.txt")), "plain a");

    // None stored yet: both boxes are emptied and nothing is encrypted.
    typePasswords(QStringLiteral("typed"), QStringLiteral("typed"));
    // With no default stored, both typed boxes are emptied, nothing is encrypted and no question
    // is asked.
    click(QStringLiteral("超级默认加密"));
    EXPECT_EQ(status(), QStringLiteral("默认为空！先点上方设置.保存一组默认密码。"));
    EXPECT_EQ(boxText(QStringLiteral("密码编辑框WJ")), QString());
    EXPECT_EQ(boxText(QStringLiteral("密码确认框WJ")), QString());
    EXPECT_TRUE(filesIn(encrypted()).isEmpty());

    trigger(QStringLiteral("默认密码设置"));
    auto* settings = window().findChild<DefaultPasswordWindow*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isModal());
    EXPECT_EQ(settings->size(), QSize(174, 249));
    EXPECT_EQ(settings->windowTitle(), QString());

    // A wrong old password is refused first; then the first save with an empty old box.
    type(QStringLiteral("原密码"), QStringLiteral("guess"), settings);
    // The first save fails on the wrong old password. The second, with the old box emptied,
    // succeeds because nothing was stored yet.
    type(QStringLiteral("密码框"), QStringLiteral("默认mm1"), settings);
    type(QStringLiteral("确认框"), QStringLiteral("默认mm1"), settings);
    click(QStringLiteral("按钮1"), settings);
    type(QStringLiteral("原密码"), QString(), settings);
    click(QStringLiteral("按钮1"), settings);
    EXPECT_EQ(desktop.messageTexts(),
              (QStringList{QStringLiteral("原始密码错误!"), QStringLiteral("默认密码已保存!")}));
    EXPECT_TRUE(desktop.messages.back().title.isEmpty()); // the platform's own title
    EXPECT_EQ(settings->findChild<QLineEdit*>(QStringLiteral("密码框"))->text(),
              QStringLiteral("默认mm1")); // the boxes keep their texts
    settings->close();

    // Stored in the current directory, encoded; the program folder holds only its folders.
    const QString file = QDir::current().filePath(QStringLiteral("DA.qpwdx"));
    // utf8ToGbk gives the password's GBK bytes. pairDecode of the stored file must give exactly
    // those bytes back.
    const SecretBytes password = *utf8ToGbk("默认mm1");
    const QByteArray stored = readAll(file);
    EXPECT_EQ(pairDecode(asBytes(stored.toStdString())), ByteSet(password.begin(), password.end()));
    // The file goes into the current directory only, never into the program folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(program).filePath(QStringLiteral("DA.qpwdx"))));

    click(QStringLiteral("超级默认加密"));
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    EXPECT_EQ(boxText(QStringLiteral("密码编辑框WJ")), QStringLiteral("默认mm1"));
    // The encrypted a.txt is checked by decrypting it outside the window, with keys made from the
    // same bytes, into "back" in the current directory.
    PasswordKeys keys = PasswordKeys::forFolderFiles(password);
    EXPECT_EQ(decryptBatchFile(toFsPath(encrypted(QStringLiteral("a.txt"))),
                               toFsPath(QDir::current().filePath(QStringLiteral("back"))), keys,
                               {}),
              FileOutcome::Done);
    EXPECT_EQ(readAll(QDir::current().filePath(QStringLiteral("back"))), "plain a");
}

TEST_F(BatchWindowTest, HelpWindowIsModalAndSaysHowTheDefaultPasswordIsKept)
{
    trigger(QStringLiteral("帮助"));
    auto* help = window().findChild<BatchHelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isModal());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("帮助"));
    EXPECT_EQ(help->size(), QSize(596, 485));
    const QString text = help->findChild<QLabel*>()->text();
    for (const char* part : {"免责", "加密：", "解密：", "200M", "DA.qpwdx", "没有加密"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    }
    help->close();
}

TEST_F(BatchWindowTest, NoSecondRunStartsWhileOneIsRunning)
{
    writeAll(plain(QStringLiteral("a")), "a");
    writeAll(plain(QStringLiteral("b")), "b");
    typePasswords(QStringLiteral("pw"), QStringLiteral("pw"));
    int pausesSeen = 0;
    // Every pause fires clicks, menu actions, button clicks and a picture's pressed signal.
    // Signals emitted directly pass no input filter, so the window has to ignore them itself.
    desktop.onPause = [&](int) {
        ++pausesSeen;
        // Clicks that reach the window meanwhile start nothing.
        click(QStringLiteral("超级解密"));
        click(QStringLiteral("超级默认加密"));
        // Nor does a signal delivered meanwhile, which no input filter sees: a menu action, a
        // button's or a picture's.
        control<QAction>(QStringLiteral("帮助"))->trigger();
        control<QAction>(QStringLiteral("默认密码设置"))->trigger();
        for (const char* name : {"标准模式", "极速模式", "公益", "超级解密"})
            control<QAbstractButton>(QString::fromUtf8(name))->click();
        emit control<ClickLabel>(QStringLiteral("图片框4"))->pressed();
        // During a run the status line shows the current file: a at the first pause and b at the
        // second.
        EXPECT_EQ(status(), pausesSeen == 1 ? QStringLiteral("a") : QStringLiteral("b"));
    };
    click(QStringLiteral("超级加密"));
    EXPECT_EQ(pausesSeen, 2);
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    EXPECT_TRUE(desktop.openedPaths.isEmpty());
    EXPECT_TRUE(desktop.openedAddresses.empty());
    // No help or settings dialog was opened, and no folder, address or message came from the
    // ignored input.
    EXPECT_TRUE(window().findChildren<QDialog*>().isEmpty());
    EXPECT_TRUE(desktop.messages.empty());
}

// A click on 解密 made while an encryption runs (queued by the window system, as a person's
// click is) is discarded, not replayed once the run ends: no overwrite question pops up
// afterwards and nothing is decrypted into the plain-files folder.
TEST_F(BatchWindowTest, InputDuringARunIsDiscardedNotReplayed)
{
    // An earlier run left old.txt encrypted; its plain file was deleted since.
    writeAll(plain(QStringLiteral("old.txt")), "old");
    // The first run leaves old.txt in the encrypted folder, so the second run raises the overwrite
    // question, which is answered OK.
    typePasswords(QStringLiteral("pw"), QStringLiteral("pw"));
    click(QStringLiteral("超级加密"));
    ASSERT_TRUE(QFile::remove(plain(QStringLiteral("old.txt"))));
    writeAll(plain(QStringLiteral("a")), "a");
    writeAll(plain(QStringLiteral("b")), "b");
    typePasswords(QStringLiteral("pw"), QStringLiteral("pw"));
    desktop.messages.clear();
    desktop.onPause = [&](int) {
        // The hook clears itself first, so the two clicks are queued at the first pause only.
        desktop.onPause = {};
        test::queueClick(control<QWidget>(QStringLiteral("超级解密")));
        test::queueClick(control<QWidget>(QStringLiteral("超级加密")));
    };
    click(QStringLiteral("超级加密"));
    // A click on the status line afterwards: the window system then hands over whatever it
    // still held back.
    test::queueClick(control<QWidget>(QStringLiteral("超级标签1WJ")));
    // The queued clicks are handed over here. Had they run, the decrypt click would have asked a
    // second question and written old.txt into the plain folder.
    QCoreApplication::processEvents();

    EXPECT_EQ(desktop.messageTexts(),
              QStringList{QStringLiteral("已加密文件夹不是空文件夹，是否继续覆盖加密文件夹？")});
    EXPECT_EQ(filesIn(plain()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(filesIn(encrypted()),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("old.txt")}));
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    EXPECT_TRUE(desktop.openedPaths.isEmpty());
}

// Every reason a run can skip a file has words of its own in the summary line.
TEST(BatchSummaryText, NamesEverySkipReason)
{
    // Both kinds of "not a batch file" are one reason in the batch tool's words.
    RunResult all{RunStatus::Ran, 0, {}};
    // Each outcome is added once, then one more Done. Done counts 2, and the 13 other outcomes
    // make up the 13 skipped, with two of them sharing the 不是加密文件 wording.
    for (std::size_t i = 0; i < kFileOutcomeCount; ++i) {
        all.tally.add(static_cast<FileOutcome>(i));
    }
    all.tally.add(FileOutcome::Done);
    EXPECT_EQ(
        BatchMainWindow::summaryText(all, true),
        QStringLiteral("已加密2个文件，跳过13个（大于200M：1，已是加密文件：1，不是加密文件：2，"
                       "密码不符：1，文件已损坏：1，无法读取：1，目标不是普通文件：1，"
                       "无法写入：1，内存不足：1，超过加密文件的最大长度：1，处理中被改动：1，磁盘"
                       "空间不足：1）。"));

    RunResult some{RunStatus::Ran, 0, {}};
    for (const auto& [outcome, count] :
         {std::pair{FileOutcome::TooLarge, 3}, std::pair{FileOutcome::NoMemory, 1},
          std::pair{FileOutcome::LargerThanAnyEncrypted, 2}}) {
        for (int i = 0; i < count; ++i) {
            some.tally.add(outcome);
        }
    }
    // false selects the decryption wording, so the too-large reason reads 210M here against 200M
    // for encryption. 3 + 1 + 2 outcomes make 6 skipped.
    EXPECT_EQ(
        BatchMainWindow::summaryText(some, false),
        QStringLiteral(
            "已解密0个文件，跳过6个（大于210M：3，内存不足：1，超过加密文件的最大长度：2）。"));
    // A run that cannot read its folder gives one fixed sentence with no counts.
    EXPECT_EQ(BatchMainWindow::summaryText(RunResult{RunStatus::InputUnreadable, 0, {}}, true),
              QStringLiteral("无法读取文件夹，没有处理任何文件。"));
}

} // namespace
} // namespace corvane
