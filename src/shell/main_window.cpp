#include "shell/main_window.h"

#include <filesystem>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSettings>
#include <QStyleFactory>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QWindow>

#include "common/program_search.h"
#include "filecrypt/file_tab.h"
#include "folder/folder_tab.h"
#include "mailkeys/key_records.h"
#include "mailkeys/key_tab.h"
#include "mailkeys/mail_tab.h"
#include "platform/click_label.h"
#include "platform/maker_page.h"
#include "platform/picture_button.h"
#include "platform/pictures.h"
#include "platform/qt_paths.h"
#include "platform/widget_style.h"
#include "shell/file_input.h"

// Resources of a static library must be registered by name from outside any namespace.
static void registerShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace corvane {
namespace {

constexpr int kTitleStripHeight = 33; // the tab control starts below it
// Every tab's page sits right under the tab strip, as wide as the tab control.
constexpr int kTabStripHeight = 28;
constexpr QSize kPageSize(760, 433);

const QColor kEncryptColour(0, 122, 214);
const QColor kDecryptColour(34, 150, 80);

// Tabs of the tab control are 70 x 28 pixels whatever the style, so that the five captions and
// the batch button (at x 351) share the strip as laid out. The captions keep their spaces; only
// the painted text is trimmed so that the longest caption fits. The pages take the place the
// layout gives them, not the style's margins inside the tab frame.
class TabStripStyle final : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override
    {
        if (element == SE_TabWidgetTabContents)
            return QRect(QPoint(0, kTabStripHeight), kPageSize);
        return QProxyStyle::subElementRect(element, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_TabBarTab)
            return QSize(70, 28);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 4;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_TabBarTabLabel) {
            if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
                QStyleOptionTab trimmed = *tab;
                trimmed.text = tab->text.trimmed();
                QProxyStyle::drawControl(element, &trimmed, painter, widget);
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

template <class T> T* make(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// A label at a position; without a size it takes the size of its text.
QLabel* label(QWidget* parent, const char* name, const QString& text, QPoint at,
              QSize size = QSize())
{
    auto* widget = make<QLabel>(parent, name);
    widget->setText(text);
    if (size.isValid())
        widget->setGeometry(QRect(at, size));
    else {
        widget->adjustSize();
        widget->move(at);
    }
    return widget;
}

QLabel* statusLine(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* widget = make<QLabel>(parent, name);
    widget->setText(text);
    widget->setGeometry(geometry);
    setTextColour(widget, pictures::statusBlue());
    return widget;
}

QLineEdit* editBox(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* widget = make<QLineEdit>(parent, name);
    widget->setGeometry(geometry);
    return widget;
}

QLineEdit* pathBox(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* widget = editBox(parent, name, geometry);
    widget->setReadOnly(true);
    return widget;
}

QLineEdit* passwordBox(QWidget* parent, const char* name, const QRect& geometry, int maxLength)
{
    auto* widget = editBox(parent, name, geometry);
    makePasswordBox(widget, maxLength);
    return widget;
}

// A PIN box: up to four digits, starting with the PIN of the settings.
QLineEdit* pinBox(QWidget* parent, const char* name, const QRect& geometry, const QString& pin)
{
    auto* widget = editBox(parent, name, geometry);
    widget->setMaxLength(4);
    widget->setAlignment(Qt::AlignCenter);
    widget->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), widget));
    widget->setText(pin);
    return widget;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption,
                    const QRect& geometry)
{
    auto* widget = make<QPushButton>(parent, name);
    widget->setText(caption);
    widget->setGeometry(geometry);
    return widget;
}

PictureButton* pictureButton(QWidget* parent, const char* name, const QString& caption,
                             const QColor& colour, const QRect& geometry)
{
    auto* widget = make<PictureButton>(parent, name);
    widget->setGeometry(geometry);
    widget->setCaptionPictures(caption, colour);
    return widget;
}

ClickLabel* pictureBox(QWidget* parent, const char* name, const QPixmap& picture,
                       const QRect& geometry)
{
    auto* widget = make<ClickLabel>(parent, name);
    widget->setGeometry(geometry);
    widget->setPixmap(picture);
    widget->setAlignment(Qt::AlignCenter);
    return widget;
}

ClickLabel* hintArrow(QWidget* parent, const char* name)
{
    const QRect geometry(23, 299, 32, 104);
    auto* widget = pictureBox(parent, name, pictures::hintArrow(geometry.size()), geometry);
    widget->setCursor(Qt::ArrowCursor);
    widget->hide();
    return widget;
}

ClickLabel* closeLabel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* widget = make<ClickLabel>(parent, name);
    widget->setText(QStringLiteral("X"));
    widget->setGeometry(geometry);
    widget->setAlignment(Qt::AlignCenter);
    return widget;
}

QProgressBar* progressBar(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* widget = make<QProgressBar>(parent, name);
    widget->setRange(0, 100);
    widget->setValue(0);
    widget->setGeometry(geometry);
    return widget;
}

// A splitter line: one pixel wide, between a tab's controls and its right-hand column.
QFrame* verticalDivider(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* line = make<QFrame>(parent, name);
    line->setGeometry(geometry);
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    colours.setColor(QPalette::Window, QColor(0xA0, 0xA8, 0xB4));
    line->setPalette(colours);
    return line;
}

QFrame* pageDivider(QWidget* page, const char* name, int x)
{
    return verticalDivider(page, name, QRect(QPoint(x, 0), QSize(1, kPageSize.height())));
}

// A panel holding a web view that shows a page of the program's resources. The view is larger
// than its panel, so the panel's edges hide the view's own frame and scroll bar.
void webPanel(QWidget* parent, const char* panelName, const char* viewName, const QRect& geometry,
              const QSize& viewSize, const QString& page)
{
    auto* panel = make<QFrame>(parent, panelName);
    panel->setGeometry(geometry);
    auto* view = make<QTextBrowser>(panel, viewName);
    view->setGeometry(QRect(QPoint(-2, -2), viewSize));
    view->setOpenLinks(false);
    view->setSource(QUrl(page));
}

// The PIN the record panels start with: a setting, so that no copy of the program is tied to one
// built-in value.
QString builtInPin()
{
    const QString fallback = QString::fromLatin1(RECORD_PIN_DEFAULT);
    const QString pin =
        QSettings().value(QString::fromLatin1(RECORD_PIN_SETTING_KEY), fallback).toString();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    return digits.match(pin).hasMatch() ? pin : fallback;
}

const char* const kHelpText =
    "免责声明：\n"
    "加密有风险，重要文件请先备份再加密。因使用本软件造成的任何损失，作者不承担责任。"
    "加密或解密时如遇断电、死机等意外，文件可能无法恢复。\n\n"
    "文件加密：\n"
    "高强度加密建议用于10M以内的文件，本程序最大支持100M，可加密任意类型的文件。"
    "加密和解密使用同一个密码，请牢记密码，忘记后无法找回。"
    "“文件夹加密”的急速模式只加密每个文件开头的几个字节，文件其余内容不受保护，"
    "只能防止文件被直接打开；需要保密的文件请用标准模式。\n\n"
    "邮件加密：\n"
    "通过电子邮件或聊天工具发送重要文件时，先在“生成公钥”页输入一个密码作为私钥，"
    "生成公钥后交给对方；对方用您的公钥加密文件发给您，您用私钥密码解密，反之亦然。"
    "邮件加密适合通过网络发送的各种机密资料。请注意：公钥可以还原出私钥密码，"
    "凡是拿到公钥的人都能解密用该公钥加密的文件，所以公钥只应交给可信任的人。";

} // namespace

MainWindow::MainWindow(Desktop& desktop, BlockCipher& cipher, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_desktop(desktop)
    , m_cipher(cipher)
{
    registerShellResources();
    setObjectName(QStringLiteral("MainWindow"));
    setFixedSize(762, 504);
    setWindowTitle(QString());
    setWindowIcon(pictures::programIcon(QSize(32, 32)));
    setAcceptDrops(true); // drops are taken by FileInput, whichever child they land on

    // Positions are laid out for a 12-pixel font.
    QFont font = this->font();
    font.setPixelSize(12);
    setFont(font);

    m_fileDialog.initialFolder = m_desktop.specialFolder(SpecialFolder::Documents);

    buildTitleStrip();
    buildTabs();
    connectWindowActions();
    createTabHandlers();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildTitleStrip()
{
    auto* icon =
        pictureBox(this, "图片框2", pictures::programIcon(QSize(28, 28)), QRect(9, 3, 29, 28));
    icon->setAttribute(Qt::WA_TransparentForMouseEvents); // part of the draggable strip
    auto* title =
        label(this, "透明标签1", QStringLiteral("Corvane加密  2.3"), QPoint(52, 3), QSize(160, 30));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(14);
    title->setFont(titleFont);
    setTextColour(title, Qt::white);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* closeBox = make<QLabel>(this, "图片框关闭");
    closeBox->setGeometry(726, 6, 28, 18);
    auto* close = closeLabel(closeBox, "X", QRect(0, 0, 28, 18));
    QFont closeFont = close->font();
    closeFont.setBold(true);
    closeFont.setPixelSize(14);
    close->setFont(closeFont);
    setTextColour(close, Qt::white);
}

void MainWindow::buildTabs()
{
    auto* tabs = make<QTabWidget>(this, "高级选择夹1");
    tabs->setGeometry(1, 33, 760, 470);
    auto* strip = tabs->tabBar();
    auto* stripStyle = new TabStripStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    stripStyle->setParent(tabs);
    strip->setStyle(stripStyle);
    tabs->setStyle(stripStyle);
    strip->setExpanding(false);
    strip->setElideMode(Qt::ElideNone);

    tabs->addTab(buildFileTab(), QStringLiteral("  文件加密  "));
    tabs->addTab(buildMailTab(), QStringLiteral("  邮件加密  "));
    tabs->addTab(buildFolderTab(), QStringLiteral("  文件夹加密  "));
    tabs->addTab(buildKeyTab(), QStringLiteral("  生成公钥  "));
    tabs->addTab(buildHelpTab(), QStringLiteral("  帮助信息  "));

    // The batch button sits in the tab strip and the file tab's splitter line reaches into it;
    // both belong to the file tab's page and show only with it.
    auto* batch = button(tabs, "超级批量加密", QStringLiteral("批量加密⊙"), QRect(351, 2, 72, 25));
    auto* divider = verticalDivider(tabs, "分隔线主界面", QRect(571, 23, 1, 496));
    for (QWidget* fileTabPart : {static_cast<QWidget*>(batch), static_cast<QWidget*>(divider)}) {
        fileTabPart->raise();
        connect(tabs, &QTabWidget::currentChanged, fileTabPart,
                [fileTabPart](int index) { fileTabPart->setVisible(index == 0); });
    }
}

QWidget* MainWindow::buildFileTab()
{
    auto* page = make<QWidget>(this, "外形框主界面");

    label(page, "标签1", QStringLiteral("选择要加密的文件："), QPoint(39, 39));
    label(page, "标签wj", QString(), QPoint(239, 39), QSize(136, 16));
    pathBox(page, "编辑框1", QRect(31, 64, 344, 24));
    button(page, "按钮1", QStringLiteral("选择文件"), QRect(392, 64, 87, 24));

    label(page, "标签2", QStringLiteral("输入密码："), QPoint(39, 118));
    passwordBox(page, "密码编辑框", QRect(31, 145, 200, 24), 22);
    label(page, "标签3", QStringLiteral("确认密码："), QPoint(289, 118));
    passwordBox(page, "密码确认框", QRect(280, 145, 200, 24), 22);

    label(page, "标签19", QStringLiteral("进度条："), QPoint(31, 203));
    progressBar(page, "进度条wj", QRect(87, 203, 392, 20))->hide();

    pictureButton(page, "图形按钮1", QStringLiteral("点击加密"), kEncryptColour,
                  QRect(62, 279, 120, 40));
    pictureButton(page, "图形按钮2", QStringLiteral("点击解密"), kDecryptColour,
                  QRect(313, 279, 120, 40));
    hintArrow(page, "图片框提示1");
    statusLine(page, "标签信息框",
               QStringLiteral("将要加密或解密的文件，拖入本窗口任意位置或点击“选择文件”选择。"
                              "建议大小100M以内。"),
               QRect(16, 405, 535, 17));

    pictureBox(page, "图片框1", pictures::makerLogo(QSize(176, 56)), QRect(578, 8, 176, 56));
    webPanel(page, "外形框网页", "超文本浏览框1", QRect(579, 67, 182, 368), QSize(210, 420),
             QStringLiteral("qrc:/corvane/pages/file_side.html"));
    return page;
}

QWidget* MainWindow::buildMailTab()
{
    auto* page = make<QWidget>(this, "外形框主界面1");

    label(page, "标签8", QStringLiteral("选择要加密的文件："), QPoint(39, 39));
    label(page, "标签my", QString(), QPoint(239, 39), QSize(136, 16));
    pathBox(page, "密邮编辑框2", QRect(31, 64, 344, 24));
    button(page, "按钮2", QStringLiteral("选择文件"), QRect(392, 64, 87, 24));

    auto* encryptChoice = make<QRadioButton>(page, "密邮单选框1加密");
    encryptChoice->setGeometry(31, 104, 20, 20);
    encryptChoice->setChecked(true);
    label(page, "标签7", QStringLiteral("输入公钥密码加密："), QPoint(53, 107));
    // The public key is a reversible form of the receiver's private password: masked too.
    passwordBox(page, "密邮公钥编辑框1", QRect(31, 128, 448, 24), 32767);

    auto* decryptChoice = make<QRadioButton>(page, "密邮单选框2解密");
    decryptChoice->setGeometry(31, 166, 20, 20);
    label(page, "标签5", QStringLiteral("输入私钥密码解密："), QPoint(53, 169));
    passwordBox(page, "密邮密码编辑框2", QRect(31, 190, 200, 24), 22)->setEnabled(false);

    label(page, "标签20", QStringLiteral("进度条："), QPoint(31, 235));
    progressBar(page, "进度条my", QRect(87, 232, 392, 20));

    pictureButton(page, "图形按钮密邮1", QStringLiteral("邮件加密"), kEncryptColour,
                  QRect(62, 279, 120, 40));
    pictureButton(page, "图形按钮密邮2", QStringLiteral("邮件解密"), kDecryptColour,
                  QRect(313, 279, 120, 40));
    hintArrow(page, "图片框提示2");

    button(page, "查看密文公钥", QStringLiteral("查看密文公钥"), QRect(62, 338, 120, 24));
    pictureBox(page, "图片框5", pictures::envelope(QSize(44, 30)), QRect(228, 335, 44, 30));
    button(page, "查看密文公钥1", QStringLiteral(" 查看明文公钥"), QRect(313, 338, 120, 24));

    auto* pinPanel = make<QFrame>(page, "外形框11");
    pinPanel->setGeometry(62, 369, 372, 32);
    pinPanel->setFrameShape(QFrame::StyledPanel);
    label(pinPanel, "标签11", QStringLiteral("输入密码："), QPoint(8, 9));
    pinBox(pinPanel, "私钥编辑框11", QRect(80, 4, 60, 24), builtInPin());
    button(pinPanel, "超级按钮1", QStringLiteral("确定"), QRect(150, 4, 60, 24));
    closeLabel(pinPanel, "X1", QRect(348, 7, 18, 18));
    pinPanel->hide();

    statusLine(page, "标签信息框2",
               QStringLiteral("将要加密或解密的文件，拖入本窗口任意位置或点击“选择文件”选择。"
                              "建议大小100M以内。"),
               QRect(16, 405, 535, 17));

    pageDivider(page, "分隔线主界面1", 505);
    label(page, "标签22", QStringLiteral("密钥显示区："), QPoint(513, 6));
    auto* viewer = make<QFrame>(page, "外形框1内容显示");
    viewer->setGeometry(512, 24, 240, 408);
    viewer->setFrameShape(QFrame::StyledPanel);
    auto* content = make<QPlainTextEdit>(viewer, "内容显示框");
    content->setGeometry(2, 2, 197, 404);
    content->setReadOnly(true);
    content->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* scroll = make<QScrollBar>(viewer, "纵向滚动条1");
    scroll->setOrientation(Qt::Vertical);
    scroll->setGeometry(220, 4, 16, 400);
    viewer->hide();
    return page;
}

QWidget* MainWindow::buildFolderTab()
{
    auto* page = make<QWidget>(this, "图片框6");

    label(page, "标签17", QStringLiteral("选择要加密、解密的文件（输入文件夹）："), QPoint(39, 20));
    pathBox(page, "文件夹编辑框WJ", QRect(31, 42, 344, 24));
    button(page, "按钮3", QStringLiteral("选择输入文件夹"), QRect(387, 42, 110, 24));
    label(page, "标签21", QStringLiteral("保存加密、解密后的文件（输出文件夹）："), QPoint(39, 80));
    pathBox(page, "文件夹编辑框WJ输出", QRect(31, 102, 344, 24));
    button(page, "按钮sc", QStringLiteral("选择输出文件夹"), QRect(387, 102, 110, 24));

    auto* modes = make<QGroupBox>(page, "分组框2");
    modes->setTitle(QStringLiteral(" 文件夹加密模式选择："));
    modes->setGeometry(31, 140, 466, 56);
    auto* standard = make<QRadioButton>(modes, "单选标准模式");
    standard->setText(QStringLiteral("标准模式"));
    standard->setGeometry(14, 24, 90, 22);
    standard->setChecked(true);
    auto* fast = make<QRadioButton>(modes, "单选极速模式");
    fast->setText(QStringLiteral("急速模式"));
    fast->setGeometry(110, 24, 90, 22);
    label(modes, "标签18", QStringLiteral("解密时需选择对应模式"), QPoint(230, 28));

    label(page, "标签15", QStringLiteral("密码："), QPoint(31, 214));
    passwordBox(page, "密码编辑框WJ", QRect(71, 210, 160, 24), 16);
    label(page, "标签13", QStringLiteral("确认："), QPoint(262, 214));
    passwordBox(page, "密码确认框WJ", QRect(302, 210, 160, 24), 16);
    label(page, "标签14", QStringLiteral("解密时不需要输入确认密码"), QPoint(71, 238));

    label(page, "标签16", QStringLiteral("当前文件加密进度："), QPoint(31, 265));
    progressBar(page, "进度条1", QRect(150, 262, 329, 20));
    label(page, "超级标签2WJ", QString(), QPoint(31, 288), QSize(448, 18));

    pictureButton(page, "图形按钮3", QStringLiteral("加密文件夹"), kEncryptColour,
                  QRect(62, 314, 120, 40));
    pictureButton(page, "图形按钮4", QStringLiteral("解密文件夹"), kDecryptColour,
                  QRect(313, 314, 120, 40));

    label(page, "标签汇总WJ", QString(), QPoint(16, 364), QSize(535, 18));
    auto* status = statusLine(page, "超级标签1WJ",
                              QStringLiteral("请选择文件夹,加密解密文件夹同级所有文件,"
                                             "不包含子文件夹。"),
                              QRect(16, 386, 535, 40));
    status->setWordWrap(true);
    status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    pageDivider(page, "分隔线图片框6", 571);
    pictureBox(page, "图片框8", pictures::makerLogo(QSize(176, 56)), QRect(578, 8, 176, 56));
    webPanel(page, "外形框网页5", "超文本浏览框6", QRect(579, 67, 182, 206), QSize(210, 240),
             QStringLiteral("qrc:/corvane/pages/folder_modes.html"));
    webPanel(page, "外形框网页3", "超文本浏览框4", QRect(579, 278, 182, 96), QSize(210, 130),
             QStringLiteral("qrc:/corvane/pages/folder_note.html"));
    auto* picture =
        pictureBox(page, "图片框7", pictures::makerLogo(QSize(176, 50)), QRect(578, 379, 176, 50));
    picture->setCursor(Qt::ArrowCursor);
    return page;
}

QWidget* MainWindow::buildKeyTab()
{
    auto* page = make<QWidget>(this, "外形框主界面2");

    label(page, "标签9", QStringLiteral("输入私钥密码（用于邮件解密）："), QPoint(39, 30));
    editBox(page, "私钥密码编辑框", QRect(31, 54, 344, 24))->setMaxLength(22);
    button(page, "点击生成公钥", QStringLiteral("点击生成公钥"), QRect(387, 54, 100, 24));

    label(page, "标签10", QStringLiteral("公钥密码（用于邮件加密）："), QPoint(39, 94));
    auto* publicKey = make<QPlainTextEdit>(page, "公钥生成编辑框");
    publicKey->setGeometry(31, 118, 456, 110);

    button(page, "点击复制公钥", QStringLiteral("复制公钥"), QRect(31, 244, 100, 26));
    button(page, "点击保存公钥1", QStringLiteral("保存密文公钥"), QRect(141, 244, 120, 26));
    button(page, "明文公钥记录", QStringLiteral("记录明文公钥"), QRect(271, 244, 120, 26));
    button(page, "打开密文公钥文档", QStringLiteral("打开密文公钥文档"), QRect(141, 278, 120, 26))
        ->hide();
    button(page, "明文公钥文档打开", QStringLiteral("打开明文公钥文档"), QRect(271, 278, 120, 26))
        ->hide();

    auto* pinPanel = make<QFrame>(page, "外形框12");
    pinPanel->setGeometry(62, 318, 400, 32);
    pinPanel->setFrameShape(QFrame::StyledPanel);
    label(pinPanel, "标签12", QStringLiteral("输入4位数字密码："), QPoint(8, 9));
    pinBox(pinPanel, "私钥编辑框12", QRect(124, 4, 60, 24), builtInPin());
    button(pinPanel, "超级按钮2", QStringLiteral("确定"), QRect(196, 4, 60, 24));
    closeLabel(pinPanel, "X2", QRect(376, 7, 18, 18));
    pinPanel->hide();

    hintArrow(page, "图片框提示3");
    statusLine(page, "标签信息框公钥",
               QStringLiteral("请将公钥复制保存到文本文档中，或直接点击“保存公钥”进行记录。"),
               QRect(16, 405, 535, 17));
    pageDivider(page, "分隔线主界面2", 571);
    return page;
}

QWidget* MainWindow::buildHelpTab()
{
    auto* page = make<QWidget>(this, "帮助信息页");

    auto* link = make<ClickLabel>(page, "超级链接框1");
    link->setText(QStringLiteral("Corvane加密软件系列  ") + QLatin1String(kMakerPageAddress));
    link->setGeometry(319, 50, 400, 25);
    QFont linkFont = link->font();
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    setTextColour(link, pictures::statusBlue());

    auto* help =
        label(page, "标签6", QString::fromUtf8(kHelpText), QPoint(23, 87), QSize(704, 328));
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return page;
}

void MainWindow::connectWindowActions()
{
    connect(control<ClickLabel>("X"), &ClickLabel::pressed, this, &QWidget::close);
    for (const char* logo : {"图片框1", "图片框8", "超级链接框1"})
        connect(control<ClickLabel>(logo), &ClickLabel::pressed, this, &MainWindow::openMakerPage);
    connect(control<ClickLabel>("图片框5"), &ClickLabel::pressed, this,
            [this] { m_desktop.openPath(QStringLiteral("公钥记录.txt")); });
    connect(control<QPushButton>("超级批量加密"), &QPushButton::clicked, this,
            &MainWindow::startBatchTool);
    connect(control<ClickLabel>("X1"), &ClickLabel::pressed, this, [this] {
        control<QWidget>("外形框11")->hide();
        control<QWidget>("图片框提示2")->hide();
    });
    connect(control<ClickLabel>("X2"), &ClickLabel::pressed, this,
            [this] { control<QWidget>("外形框12")->hide(); });
}

// Every tab handler is created here, once the layout exists; each connects its own signals.
void MainWindow::createTabHandlers()
{
    const TabContext context{*this, m_desktop, m_cipher, m_fileDialog, m_busy};
    m_fileInput = new FileInput(context, this);
    new FileTab(context, this);
    new MailTab(context, this);
    new KeyTab(context, this);
    new FolderTab(context, this);
}

void MainWindow::openFile(const QString& path)
{
    m_fileInput->takeDroppedFile(path);
}

void MainWindow::openMakerPage()
{
    m_desktop.openAddress(QUrl(QLatin1String(kMakerPageAddress)));
}

void MainWindow::startBatchTool()
{
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("vanfold.exe");
#else
    const QString program = QStringLiteral("vanfold");
#endif
    // A portable copy beside this program comes first, then an installed one (PATH, /usr/bin).
    const std::optional<std::filesystem::path> found =
        locateProgram(program.toStdString(), toFsPath(m_desktop.programDirectory()),
                      qgetenv("PATH").toStdString());
    // Whether it starts is the shell's business: a missing tool shows nothing of ours.
    m_desktop.startProgram(found ? QFile::decodeName(QByteArray::fromStdString(found->string()))
                                 : m_desktop.programDirectory() + QDir::separator() + program);
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    // The frameless window moves when its title strip is dragged.
    if (event->button() == Qt::LeftButton && event->position().y() < kTitleStripHeight &&
        windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient strip(0, 0, 0, kTitleStripHeight);
    strip.setColorAt(0, QColor(40, 150, 240));
    strip.setColorAt(1, QColor(0, 100, 200));
    painter.fillRect(QRect(0, 0, width(), kTitleStripHeight), strip);
    painter.fillRect(QRect(0, kTitleStripHeight, width(), height() - kTitleStripHeight),
                     palette().color(QPalette::Window));
    painter.setPen(QColor(0, 80, 160));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace corvane
