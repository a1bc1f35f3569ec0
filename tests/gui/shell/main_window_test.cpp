// The main window's layout and its window-level actions.

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>

#include "platform/click_label.h"
#include "platform/picture_button.h"
#include "platform/widget_style.h"
#include "window_test.h"

namespace corvane::test {
namespace {

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, FramelessWindowWithTitleAndTabs)
{
    EXPECT_EQ(window.size(), QSize(762, 504));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(text("透明标签1"), QStringLiteral("Corvane加密  2.3"));
    EXPECT_EQ(text("X"), QStringLiteral("X"));
    EXPECT_EQ(control("X")->parentWidget(), control("图片框关闭"));

    auto* tabs = control<QTabWidget>("高级选择夹1");
    EXPECT_EQ(tabs->geometry(), QRect(1, 33, 760, 470));
    const QStringList captions = {"  文件加密  ", "  邮件加密  ", "  文件夹加密  ", "  生成公钥  ",
                                  "  帮助信息  "};
    ASSERT_EQ(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(tabs->widget(0)->objectName(), QStringLiteral("外形框主界面"));
    EXPECT_EQ(tabs->widget(1)->objectName(), QStringLiteral("外形框主界面1"));
    EXPECT_EQ(tabs->widget(2)->objectName(), QStringLiteral("图片框6"));
    EXPECT_EQ(tabs->widget(3)->objectName(), QStringLiteral("外形框主界面2"));
    EXPECT_EQ(window.fileDialog().initialFolder, desktop.documentsFolder);
    EXPECT_EQ(window.fileDialog().kind, CommonFileDialog::Kind::Open);
}

// Every control of every tab exists under its layout name, with its caption or initial text.
TEST_F(MainWindowTest, ControlsCarryTheirCaptions)
{
    const std::pair<const char*, const char*> captions[] = {
        {"标签1", "选择要加密的文件："},
        {"按钮1", "选择文件"},
        {"标签2", "输入密码："},
        {"标签3", "确认密码："},
        {"标签19", "进度条："},
        {"图形按钮1", "点击加密"},
        {"图形按钮2", "点击解密"},
        {"标签信息框",
         "将要加密或解密的文件，拖入本窗口任意位置或点击“选择文件”选择。建议大小100M以内。"},
        {"超级批量加密", "批量加密⊙"},
        {"标签8", "选择要加密的文件："},
        {"按钮2", "选择文件"},
        {"标签7", "输入公钥密码加密："},
        {"标签5", "输入私钥密码解密："},
        {"标签20", "进度条："},
        {"标签信息框2",
         "将要加密或解密的文件，拖入本窗口任意位置或点击“选择文件”选择。建议大小100M以内。"},
        {"查看密文公钥", "查看密文公钥"},
        {"查看密文公钥1", " 查看明文公钥"},
        {"标签22", "密钥显示区："},
        {"标签11", "输入密码："},
        {"超级按钮1", "确定"},
        {"X1", "X"},
        {"标签17", "选择要加密、解密的文件（输入文件夹）："},
        {"按钮3", "选择输入文件夹"},
        {"标签21", "保存加密、解密后的文件（输出文件夹）："},
        {"按钮sc", "选择输出文件夹"},
        {"单选标准模式", "标准模式"},
        {"单选极速模式", "急速模式"},
        {"标签18", "解密时需选择对应模式"},
        {"标签16", "当前文件加密进度："},
        {"超级标签2WJ", ""},
        {"超级标签1WJ", "请选择文件夹,加密解密文件夹同级所有文件,不包含子文件夹。"},
        {"标签15", "密码："},
        {"标签14", "解密时不需要输入确认密码"},
        {"标签13", "确认："},
        {"标签9", "输入私钥密码（用于邮件解密）："},
        {"标签10", "公钥密码（用于邮件加密）："},
        {"点击生成公钥", "点击生成公钥"},
        {"点击复制公钥", "复制公钥"},
        {"点击保存公钥1", "保存密文公钥"},
        {"明文公钥记录", "记录明文公钥"},
        {"打开密文公钥文档", "打开密文公钥文档"},
        {"明文公钥文档打开", "打开明文公钥文档"},
        {"标签信息框公钥", "请将公钥复制保存到文本文档中，或直接点击“保存公钥”进行记录。"},
        {"标签12", "输入4位数字密码："},
        {"超级按钮2", "确定"},
        {"X2", "X"},
        {"标签wj", ""},
        {"标签my", ""},
    };
    for (const auto& [name, caption] : captions) {
        QWidget* widget = control(name);
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(widget))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown = button->text();
        EXPECT_EQ(shown, QString::fromUtf8(caption)) << name;
    }
    EXPECT_EQ(control<QGroupBox>("分组框2")->title(), QStringLiteral(" 文件夹加密模式选择："));

    const QString help = text("标签6");
    for (const char* section : {"免责声明", "文件加密：", "邮件加密："})
        EXPECT_TRUE(help.contains(QString::fromUtf8(section))) << section;
    EXPECT_TRUE(text("超级链接框1").contains(QStringLiteral("https://")));

    for (const char* name :
         {"文件夹编辑框WJ", "文件夹编辑框WJ输出", "密码编辑框WJ", "密码确认框WJ", "密邮公钥编辑框1",
          "密邮密码编辑框2", "私钥密码编辑框", "编辑框1", "密邮编辑框2"})
        EXPECT_EQ(boxText(name), QString()) << name;
    EXPECT_EQ(control<QPlainTextEdit>("公钥生成编辑框")->toPlainText(), QString());
    EXPECT_NE(control<QPlainTextEdit>("内容显示框"), nullptr);
    EXPECT_NE(control<QScrollBar>("纵向滚动条1"), nullptr);
    for (const char* name : {"进度条wj", "进度条my", "进度条1"}) {
        EXPECT_EQ(control<QProgressBar>(name)->minimum(), 0) << name;
        EXPECT_EQ(control<QProgressBar>(name)->maximum(), 100) << name;
    }
    for (const char* name : {"超文本浏览框1", "超文本浏览框6", "超文本浏览框4"}) {
        auto* view = control<QTextBrowser>(name);
        EXPECT_FALSE(view->openLinks()) << name;
        EXPECT_FALSE(view->toPlainText().isEmpty()) << name;
    }
    for (const char* name : {"图片框1", "图片框2", "图片框5", "图片框7", "图片框8", "图片框提示1",
                             "图片框提示2", "图片框提示3"})
        EXPECT_FALSE(control<QLabel>(name)->pixmap().isNull()) << name;
}

TEST_F(MainWindowTest, InitialStates)
{
    for (const char* name :
         {"进度条wj", "图片框提示1", "图片框提示2", "图片框提示3", "外形框1内容显示", "外形框11",
          "外形框12", "打开密文公钥文档", "明文公钥文档打开"})
        EXPECT_TRUE(control(name)->isHidden()) << name;
    EXPECT_FALSE(control("密邮密码编辑框2")->isEnabled());
    EXPECT_TRUE(control("密邮公钥编辑框1")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>("密邮单选框1加密")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("密邮单选框2解密")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("单选标准模式")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("单选极速模式")->isChecked());
    EXPECT_TRUE(control<QLineEdit>("编辑框1")->isReadOnly());
    EXPECT_TRUE(control<QLineEdit>("密邮编辑框2")->isReadOnly());
    for (const char* name : {"标签信息框", "标签信息框2", "标签信息框公钥"})
        EXPECT_EQ(textColour(control(name)), QColor(0, 136, 255)) << name;

    const std::pair<const char*, int> passwordBoxes[] = {
        {"密码编辑框", 22}, {"密码确认框", 22}, {"密码编辑框WJ", 16}, {"密码确认框WJ", 16}};
    for (const auto& [name, length] : passwordBoxes) {
        auto* box = control<QLineEdit>(name);
        EXPECT_EQ(box->echoMode(), QLineEdit::Password) << name;
        EXPECT_EQ(box->maxLength(), length) << name;
    }
    EXPECT_EQ(control<QLineEdit>("私钥密码编辑框")->maxLength(), 22);
}

TEST_F(MainWindowTest, PinBoxesTakeFourDigitsFromTheSettings)
{
    for (const char* name : {"私钥编辑框11", "私钥编辑框12"}) {
        EXPECT_EQ(boxText(name), QStringLiteral("4826")) << name;
        auto* box = control<QLineEdit>(name);
        box->clear();
        type(name, QStringLiteral("12a345"));
        EXPECT_EQ(box->text(), QStringLiteral("1234")) << name;
    }

    QSettings().setValue(QStringLiteral("records/defaultPin"), QStringLiteral("0917"));
    FakeDesktop otherDesktop;
    MainWindow other(otherDesktop, cipher);
    EXPECT_EQ(other.control<QLineEdit>("私钥编辑框11")->text(), QStringLiteral("0917"));
    EXPECT_EQ(other.control<QLineEdit>("私钥编辑框12")->text(), QStringLiteral("0917"));
}

TEST_F(MainWindowTest, BatchButtonShowsOnTheFileTabOnlyAndStartsTheBatchTool)
{
    auto* batch = control("超级批量加密");
    for (int tab : {0, 1, 2, 3, 4, 0}) {
        showTab(tab);
        EXPECT_EQ(batch->isVisible(), tab == 0) << tab;
    }
    click("超级批量加密");
    EXPECT_EQ(desktop.startedPrograms,
              QStringList{desktop.programFolder + QStringLiteral("/vanfold")});
    EXPECT_TRUE(desktop.messages.empty()); // the tool is missing: nothing of ours is shown
}

TEST_F(MainWindowTest, BatchButtonStartsTheToolBesideTheProgramFirst)
{
    const QString beside = path("portable");
    std::filesystem::create_directories(work() / "portable");
    writeFile("portable/vanfold", sampleBytes(4));
    std::filesystem::permissions(work() / "portable" / "vanfold",
                                 std::filesystem::perms::owner_all);
    desktop.programFolder = beside;
    click("超级批量加密");
    EXPECT_EQ(desktop.startedPrograms, QStringList{beside + QStringLiteral("/vanfold")});
}

TEST_F(MainWindowTest, LogosLinksAndCloseLabels)
{
    press("图片框1");
    showTab(2);
    press("图片框8");
    showTab(4);
    press("超级链接框1");
    ASSERT_EQ(desktop.openedAddresses.size(), 3U);
    for (const QUrl& address : desktop.openedAddresses)
        EXPECT_EQ(address, desktop.openedAddresses[0]);
    EXPECT_EQ(desktop.openedAddresses[0].scheme(), QStringLiteral("https"));

    showTab(1);
    press("图片框5");
    EXPECT_EQ(desktop.openedPaths, QStringList{QStringLiteral("公钥记录.txt")});

    control("外形框11")->show();
    control("图片框提示2")->show();
    press("X1");
    EXPECT_TRUE(control("外形框11")->isHidden());
    EXPECT_TRUE(control("图片框提示2")->isHidden());

    showTab(3);
    control("外形框12")->show();
    press("X2");
    EXPECT_TRUE(control("外形框12")->isHidden());
}

// The close label ends the message loop with exit code 0.
TEST_F(MainWindowTest, CloseLabelEndsTheProgram)
{
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, &window, [this] { press("X"); });
    // A close that does not end the loop fails the test here instead of hanging it.
    QTimer notEnded;
    notEnded.setSingleShot(true);
    QObject::connect(&notEnded, &QTimer::timeout, [] { QApplication::exit(-1); });
    notEnded.start(10000);
    const int code = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace corvane::test
