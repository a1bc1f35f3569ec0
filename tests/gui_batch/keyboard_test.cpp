// vanfold in the hands of a person without a mouse: the Tab order from the password boxes to
// their action, Enter and Space on its buttons, and what a screen reader says in each window.

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "batch/batch_help_window.h"
#include "batch/batch_main_window.h"
#include "batch/default_password_window.h"
#include "support/fake_desktop.h"
#include "support/keyboard_walk.h"

namespace corvane {
namespace {

class BatchKeyboardTest : public ::testing::Test
{
protected:
    BatchKeyboardTest()
        : program(QDir(m_programRoot.path()).filePath(QStringLiteral("程序")))
    {
        QDir().mkpath(program);
        m_window = std::make_unique<BatchMainWindow>(desktop, program);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    template <class T = QWidget> T* control(const char* name)
    {
        T* const widget = m_window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString status() { return control<QLabel>("超级标签1WJ")->text(); }
    static QWidget* focused() { return QApplication::focusWidget(); }
    static void press(Qt::Key key) { QTest::keyClick(focused(), key); }
    static void pressKeys(const QString& text) { QTest::keyClicks(focused(), text); }

    QString folderFile(const QString& folder, const QString& name) const
    {
        return QDir(program).filePath(folder + QLatin1Char('/') + name);
    }

    QTemporaryDir m_programRoot;
    const QString program;
    test::FakeDesktop desktop;
    std::unique_ptr<BatchMainWindow> m_window;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The window opens with the keyboard in the password box: a person types at once.
TEST_F(BatchKeyboardTest, TheFocusStartsInThePasswordBox)
{
    EXPECT_EQ(focused(), control("密码编辑框WJ"));
    pressKeys(QStringLiteral("s3cret"));
    EXPECT_EQ(control<QLineEdit>("密码编辑框WJ")->text(), QStringLiteral("s3cret"));
}

// Typing the password, Tab, the confirmation, Tab and Space encrypts with the typed password
// (never with the stored default one); Tab on to the decrypt button and Enter brings the
// files back with it.
TEST_F(BatchKeyboardTest, PasswordsAndTheirActionsFollowEachOtherByTab)
{
    const QString plainFile = folderFile(QStringLiteral("已解密文件"), QStringLiteral("a.txt"));
    QFile out(plainFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("typed, not default");
    out.close();

    control("密码编辑框WJ")->setFocus();
    pressKeys(QStringLiteral("s3cret"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), control("密码确认框WJ"));
    pressKeys(QStringLiteral("s3cret"));
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), control("超级加密"));
    press(Qt::Key_Space);
    EXPECT_EQ(status(), QStringLiteral("标准模式，加密已完成。"));
    ASSERT_TRUE(QFile::remove(plainFile));

    control("密码编辑框WJ")->setFocus();
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Tab);
    EXPECT_EQ(focused(), control("超级解密"));
    press(Qt::Key_Return);
    EXPECT_EQ(status(), QStringLiteral("标准模式，解密已完成。"));
    EXPECT_EQ(readAll(plainFile), "typed, not default");
}

// The banner takes Tab twice: once itself, once for its link.
TEST_F(BatchKeyboardTest, TabFollowsTheReadingOrder)
{
    EXPECT_EQ(test::tabCycle(control("单选标准模式")),
              (QStringList{"标准模式", "极速模式", "密码编辑框WJ", "密码确认框WJ", "超级加密",
                           "超级解密", "超级默认加密", "网页1", "网页1", "公益"}));
}

// Enter and keypad Enter do what Space does: on the folder pictures, the default-password
// button and the charity button.
TEST_F(BatchKeyboardTest, EnterPressesTheFocusedButtonAsSpaceDoes)
{
    for (const char* button : {"标准模式", "极速模式", "超级默认加密", "公益"}) {
        const QString before = status();
        std::map<Qt::Key, QStringList> calls;
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            desktop.log.clear();
            control(button)->setFocus();
            press(key);
            calls[key] = desktop.log;
            calls[key] << status();
        }
        EXPECT_NE(calls[Qt::Key_Space], QStringList{before}) << button; // it did something
        EXPECT_EQ(calls[Qt::Key_Return], calls[Qt::Key_Space]) << button;
        EXPECT_EQ(calls[Qt::Key_Enter], calls[Qt::Key_Space]) << button;
    }
}

// Every control a person can use in the three windows tells a screen reader what it is.
TEST_F(BatchKeyboardTest, ScreenReadersHearWhatEachControlIs)
{
    const std::map<QString, QString> mainWindow = {
        {"菜单栏/0", "设置"},
        {"默认密码设置", "默认密码设置"},
        {"帮助", "帮助"},
        {"单选标准模式", "强化模式"},
        {"标准模式", "已解密文件夹"},
        {"极速模式", "已加密文件夹"},
        {"密码编辑框WJ", "密码："},
        {"密码确认框WJ", "确认："},
        {"超级默认加密", "用默认密码加密"},
        {"超级加密", "加密"},
        {"超级解密", "解密"},
        {"网页1", "Corvane 文件加密"},
        {"公益", "公益"},
    };
    const auto heard = test::accessibleNames(m_window.get());
    EXPECT_EQ(heard, mainWindow) << test::nameDifferences(heard, mainWindow);

    control<QAction>("默认密码设置")->trigger();
    auto* settings = m_window->findChild<DefaultPasswordWindow*>();
    ASSERT_NE(settings, nullptr);
    const std::map<QString, QString> settingsWindow = {
        {"原密码", "原默认密码:(初始为空)"},
        {"密码框", "输入新的默认密码:"},
        {"确认框", "确认密码:"},
        {"按钮1", "保存"},
    };
    const auto heardInSettings = test::accessibleNames(settings);
    EXPECT_EQ(heardInSettings, settingsWindow)
        << test::nameDifferences(heardInSettings, settingsWindow);
    settings->close();

    control<QAction>("帮助")->trigger();
    auto* help = m_window->findChild<BatchHelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(test::accessibleNames(help), (std::map<QString, QString>{}));
}

} // namespace
} // namespace corvane

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
