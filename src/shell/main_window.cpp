#include "shell/main_window.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include "common/program_search.h"
#include "filecrypt/file_page.h"
#include "filecrypt/file_tab.h"
#include "folder/folder_page.h"
#include "folder/folder_tab.h"
#include "mailkeys/key_page.h"
#include "mailkeys/key_tab.h"
#include "mailkeys/mail_page.h"
#include "mailkeys/mail_tab.h"
#include "platform/click_label.h"
#include "platform/enter_key.h"
#include "platform/maker_page.h"
#include "platform/pictures.h"
#include "platform/qt_paths.h"
#include "platform/widget_style.h"
#include "shell/file_input.h"
#include "shell/help_page.h"
#include "ui_file_page.h"
#include "ui_mail_page.h"

namespace corvane {
namespace {

constexpr int kTitleStripHeight = 33; // the tab control starts below it
// Every tab's page sits right under the tab strip, as wide as the tab control.
constexpr int kTabStripHeight = 28;
constexpr QSize kPageSize(760, 433);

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

// A frame control: the pages' controls come from their forms.
template <class T> T* frameControl(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* widget = new T(parent);
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(geometry);
    return widget;
}

QFont boldFont(QFont font)
{
    font.setBold(true);
    font.setPixelSize(14);
    return font;
}

} // namespace

MainWindow::MainWindow(Desktop& desktop, BlockCipher& cipher, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_desktop(desktop)
    , m_cipher(cipher)
{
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
    const Pages pages = buildTabs();
    connectWindowActions();
    createTabHandlers(pages);
    pressButtonsWithEnter(*this);
    // A person starts by typing the password: the file comes from a drop, the dialog or the
    // command line, none of which needs the keyboard.
    pages.file->ui->密码编辑框->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildTitleStrip()
{
    auto* icon = frameControl<ClickLabel>(this, "图片框2", QRect(9, 3, 29, 28));
    icon->setPixmap(pictures::programIcon(QSize(28, 28)));
    icon->setAlignment(Qt::AlignCenter);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents); // part of the draggable strip
    auto* title = frameControl<QLabel>(this, "透明标签1", QRect(52, 3, 160, 30));
    title->setText(QStringLiteral("Corvane加密  2.3"));
    title->setFont(boldFont(title->font()));
    setTextColour(title, Qt::white);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* closeBox = frameControl<QLabel>(this, "图片框关闭", QRect(726, 6, 28, 18));
    auto* close = frameControl<ClickLabel>(closeBox, "X", QRect(0, 0, 28, 18));
    close->setText(QStringLiteral("X"));
    close->setAlignment(Qt::AlignCenter);
    close->setFont(boldFont(close->font()));
    setTextColour(close, Qt::white);
}

MainWindow::Pages MainWindow::buildTabs()
{
    auto* tabs = frameControl<QTabWidget>(this, "高级选择夹1", QRect(1, 33, 760, 470));
    auto* strip = tabs->tabBar();
    auto* stripStyle = new TabStripStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    stripStyle->setParent(tabs);
    strip->setStyle(stripStyle);
    tabs->setStyle(stripStyle);
    strip->setExpanding(false);
    strip->setElideMode(Qt::ElideNone);

    // The pages come after the tab strip, so that the strip is first in the focus chain.
    const Pages pages{new FilePage(tabs), new MailPage(tabs), new FolderPage(tabs),
                      new KeyPage(tabs), new HelpPage(tabs)};
    tabs->addTab(pages.file, QStringLiteral("  文件加密  "));
    tabs->addTab(pages.mail, QStringLiteral("  邮件加密  "));
    tabs->addTab(pages.folder, QStringLiteral("  文件夹加密  "));
    tabs->addTab(pages.key, QStringLiteral("  生成公钥  "));
    tabs->addTab(pages.help, QStringLiteral("  帮助信息  "));

    // The batch button sits in the tab strip and the file tab's splitter line reaches into it;
    // both show only with the file tab. They stand in the tab control, outside any page, so
    // they are part of the frame.
    auto* batch = frameControl<QPushButton>(tabs, "超级批量加密", QRect(351, 2, 72, 25));
    batch->setText(QStringLiteral("批量加密⊙"));
    batch->setAccessibleName(QStringLiteral("批量加密"));
    // Read where it stands: after the tabs, before the page under them.
    QWidget::setTabOrder(strip, batch);
    auto* divider = frameControl<QFrame>(tabs, "分隔线主界面", QRect(571, 23, 1, 496));
    divider->setAutoFillBackground(true);
    QPalette colours = divider->palette();
    colours.setColor(QPalette::Window, QColor(0xA0, 0xA8, 0xB4));
    divider->setPalette(colours);
    for (QWidget* fileTabPart : {static_cast<QWidget*>(batch), static_cast<QWidget*>(divider)}) {
        fileTabPart->raise();
        connect(tabs, &QTabWidget::currentChanged, fileTabPart,
                [fileTabPart](int index) { fileTabPart->setVisible(index == 0); });
    }
    return pages;
}

void MainWindow::connectWindowActions()
{
    connect(control<ClickLabel>("X"), &ClickLabel::pressed, this, &QWidget::close);
    for (const char* logo : {"图片框1", "图片框8", "超级链接框1"})
        connect(control<ClickLabel>(logo), &ClickLabel::pressed, this, &MainWindow::openMakerPage);
    connect(control<QPushButton>("超级批量加密"), &QPushButton::clicked, this,
            &MainWindow::startBatchTool);
}

// Every tab handler is created here, once every page exists; each connects its own signals.
void MainWindow::createTabHandlers(const Pages& pages)
{
    const TabContext context{*this, m_desktop, m_cipher, m_fileDialog, m_busy};
    m_fileInput = new FileInput(context, *pages.file, *pages.mail, *pages.folder,
                                control<QTabWidget>("高级选择夹1"), this);
    auto* fileTab = new FileTab(context, *pages.file, this);
    auto* mailTab = new MailTab(context, *pages.mail, this);
    new KeyTab(context, *pages.key, this);
    m_folderTab = new FolderTab(context, *pages.folder, this);
    m_folderPage = pages.folder;
    // Both tabs name the current file in their path box: once one tab has saved its result,
    // the other tab's box lets go of the file as well.
    connect(fileTab, &FileTab::currentFileDone, pages.mail->ui->密邮编辑框2, &QLineEdit::clear);
    connect(mailTab, &MailTab::currentFileDone, pages.file->ui->编辑框1, &QLineEdit::clear);
}

void MainWindow::missingControl(const char* name) const
{
    qFatal("%s has no control named %s", qPrintable(objectName()), name);
}

void MainWindow::openFile(const QString& path)
{
    m_fileInput->takeDroppedFile(path);
}

void MainWindow::openPaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    auto* tabs = control<QTabWidget>("高级选择夹1");
    std::error_code error;
    if (std::filesystem::is_directory(toFsPath(paths.front()), error)) {
        tabs->setCurrentWidget(m_folderPage);
        m_folderTab->takeInputFolder(paths.front(), paths.size() - 1);
        return;
    }
    tabs->setCurrentIndex(0); // the file tab
    m_fileInput->takeFirstFile(paths);
}

void MainWindow::openMakerPage()
{
    runHandler(m_busy, [this] { m_desktop.openAddress(QUrl(QLatin1String(kMakerPageAddress))); });
}

void MainWindow::startBatchTool()
{
    runHandler(m_busy, [this] { startBatchProgram(); });
}

void MainWindow::startBatchProgram()
{
#ifdef Q_OS_WIN
    const QString program = QStringLiteral("vanfold.exe");
#else
    const QString program = QStringLiteral("vanfold");
#endif
    // A portable copy beside this program comes first, then an installed one (PATH, /usr/bin).
    const std::optional<std::filesystem::path> found =
        locateProgram(program.toStdString(), toFsPath(m_desktop.programDirectory()),
                      QFile::encodeName(m_desktop.programSearchPath()).toStdString());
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
