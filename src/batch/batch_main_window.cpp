#include "batch/batch_main_window.h"

#include <system_error>

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextBrowser>
#include <QUrl>

#include "batch/batch_help_window.h"
#include "batch/batch_pictures.h"
#include "batch/batch_summary.h"
#include "batch/default_password.h"
#include "batch/default_password_window.h"
#include "common/gbk.h"
#include "common/password_rules.h"
#include "platform/click_label.h"
#include "platform/desktop.h"
#include "platform/gbk_text.h"
#include "platform/maker_page.h"
#include "platform/picture_button.h"
#include "platform/pictures.h"
#include "platform/qt_paths.h"
#include "platform/widget_style.h"

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must stand outside
// any namespace.
static void initBatchResources()
{
    Q_INIT_RESOURCE(batch);
}

namespace corvane {

namespace {

constexpr int kPasswordMaxLength = static_cast<int>(kBatchPasswordRule.longestCharacters);
constexpr int kPauseAfterFileMs = 100;

const QString kCaption = QStringLiteral("Corvane批量加密 便携安全版 1.5");
const QString kStartStatus = QStringLiteral("文件放入对应文件夹，单个大于200M不会被加密。");
const QString kQuestionTitle = QStringLiteral("提示！");

// The second page of the maker's site, under the same address as the first.
QUrl charityPage()
{
    return QUrl(QString::fromLatin1(kMakerPageAddress)).resolved(QUrl(QStringLiteral("charity/")));
}

QString displayName(const std::filesystem::path& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name.string()));
}

QString displayFolder(const std::filesystem::path& folder)
{
    return QDir::toNativeSeparators(displayName(folder) + QLatin1Char('/'));
}

// Shows a run's steps in the window and waits the pause after each file, painting meanwhile.
class WindowProgress final : public BatchObserver
{
public:
    WindowProgress(Desktop& desktop, QLabel* count, QLabel* status, QProgressBar* progress,
                   QAbstractButton* captionButton, QString captionFolder)
        : m_desktop(desktop)
        , m_count(count)
        , m_status(status)
        , m_progress(progress)
        , m_captionButton(captionButton)
        , m_captionFolder(std::move(captionFolder))
    {
    }

    void filesListed(std::size_t count) override
    {
        m_count->setText(QStringLiteral("文件夹中共找到：%1个文件").arg(count));
        keepPainting();
    }
    void fileStarted(const std::filesystem::path& name) override
    {
        m_status->setText(displayName(name));
        keepPainting();
    }
    void progressChanged(int percent) override
    {
        m_progress->setValue(percent);
        keepPainting();
    }
    void fileFinished(const std::filesystem::path* nextName) override
    {
        m_captionButton->setText(m_captionFolder + (nextName ? displayName(*nextName) : QString()));
        m_desktop.pause(kPauseAfterFileMs);
    }

private:
    Desktop& m_desktop;
    QLabel* m_count;
    QLabel* m_status;
    QProgressBar* m_progress;
    QAbstractButton* m_captionButton;
    const QString m_captionFolder;
};

template <typename Widget, typename... Args>
Widget* place(QWidget* parent, const QString& name, const QRect& geometry, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}

QLineEdit* passwordBox(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* box = place<QLineEdit>(parent, name, geometry);
    makePasswordBox(box, kPasswordMaxLength);
    return box;
}

std::filesystem::path currentFolder()
{
    std::error_code error;
    return std::filesystem::current_path(error);
}

} // namespace

QString BatchMainWindow::summaryText(const BatchSummary& summary, bool encrypting)
{
    return QString::fromStdString(batchSummaryText(summary, encrypting));
}

BatchMainWindow::BatchMainWindow(Desktop& desktop, const QString& programFolder, QWidget* parent,
                                 bool perUserFolders)
    : QMainWindow(parent)
    , m_desktop(desktop)
    , m_folders(batchFolders(toFsPath(QDir::cleanPath(programFolder))))
    , m_defaultPasswordFile(defaultPasswordFile(currentFolder()))
    , m_perUserFolder(perUserFolders ? QDir::toNativeSeparators(QDir::cleanPath(programFolder))
                                     : QString())
{
    initBatchResources();
    setObjectName(QStringLiteral("BatchMainWindow"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QFont windowFont = font();
    windowFont.setPixelSize(12);
    setFont(windowFont);
    buildMenu();

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("中心区"));
    setCentralWidget(central);
    // The picture box's colour fills the window around it too, so the window reads as one.
    central->setAutoFillBackground(true);
    QPalette background = central->palette();
    background.setColor(QPalette::Window, QColor(0xF4, 0xF7, 0xFB));
    central->setPalette(background);
    auto* box = place<QWidget>(central, QStringLiteral("图片框1"), QRect(2, 3, 550, 510));
    buildPictureBox(box);

    // Placed on the window itself, over the right end of the banner.
    auto* charity = place<VerticalTextButton>(central, QStringLiteral("公益"),
                                              QRect(520, 456, 24, 50), QStringLiteral("公益"));
    charity->raise();
    connect(charity, &QPushButton::clicked, this, &BatchMainWindow::openCharityPage);

    setFixedSize(560, 570);
    move(50, 50);
    prepareFolders();
}

void BatchMainWindow::buildMenu()
{
    QMenu* settings = menuBar()->addMenu(QStringLiteral("设置"));
    settings->setObjectName(QStringLiteral("设置"));
    QAction* defaultPassword = settings->addAction(QStringLiteral("默认密码设置"));
    defaultPassword->setObjectName(QStringLiteral("默认密码设置"));
    connect(defaultPassword, &QAction::triggered, this,
            &BatchMainWindow::showDefaultPasswordWindow);
    QAction* help = settings->addAction(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("帮助"));
    connect(help, &QAction::triggered, this, &BatchMainWindow::showHelpWindow);
}

void BatchMainWindow::buildPictureBox(QWidget* box)
{
    auto* group = place<QGroupBox>(box, QStringLiteral("分组框1"), QRect(14, 16, 232, 61),
                                   QStringLiteral(" 文件夹加密强化模式分目录版："));
    // The only mode: a click keeps it selected and does nothing else. A lone radio button
    // could be clicked off; in an exclusive group of one it cannot.
    m_modeRadio = place<QRadioButton>(group, QStringLiteral("单选标准模式"), QRect(18, 23, 90, 22),
                                      QStringLiteral("强化模式"));
    auto* modes = new QButtonGroup(group);
    modes->addButton(m_modeRadio);
    m_modeRadio->setChecked(true);
    place<QLabel>(group, QStringLiteral("标签安全版"), QRect(128, 23, 64, 22),
                  QStringLiteral("安全版"));

    // Right-aligned so that the text keeps clear of the group box frame it touches.
    auto* progressCaption = place<QLabel>(box, QStringLiteral("标签进度"), QRect(240, 47, 118, 22),
                                          QStringLiteral("当前文件进度："));
    progressCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_progress = place<QProgressBar>(box, QStringLiteral("进度条1"), QRect(366, 50, 152, 16));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    auto* logo = place<ClickLabel>(box, QStringLiteral("图片框4"), QRect(384, 4, 128, 40));
    logo->setPixmap(pictures::makerLogo(logo->size()));
    logo->setToolTip(QString::fromLatin1(kMakerPageAddress));
    connect(logo, &ClickLabel::pressed, this, &BatchMainWindow::openMakerPage);

    const auto folderButton = [&](const QString& name, const QRect& geometry,
                                  const QString& caption, bool locked) {
        auto* button = place<PictureButton>(box, name, geometry);
        button->setText(caption);
        button->setAccessibleName(caption);
        button->setPictures(batch_pictures::folder(geometry.size(), caption, locked, false),
                            batch_pictures::folder(geometry.size(), caption, locked, true));
        return button;
    };
    m_plainFolderButton = folderButton(QStringLiteral("标准模式"), QRect(90, 99, 128, 160),
                                       QStringLiteral("已解密文件夹"), false);
    connect(m_plainFolderButton, &PictureButton::clicked, this, &BatchMainWindow::openPlainFolder);
    m_encryptedFolderButton = folderButton(QStringLiteral("极速模式"), QRect(336, 99, 128, 160),
                                           QStringLiteral("已加密文件夹"), true);
    connect(m_encryptedFolderButton, &PictureButton::clicked, this,
            &BatchMainWindow::openEncryptedFolder);

    m_countLabel = place<QLabel>(box, QStringLiteral("超级标签2WJ"), QRect(248, 120, 56, 128));
    m_countLabel->setWordWrap(true);
    m_countLabel->setAlignment(Qt::AlignCenter);

    m_status =
        place<QLabel>(box, QStringLiteral("超级标签1WJ"), QRect(5, 288, 438, 24), kStartStatus);
    setTextColour(m_status, QColor(0xB0, 0x1E, 0x1E));
    // How many files a run did and skipped, and why: the status line keeps its closing text.
    m_summary = place<QLabel>(box, QStringLiteral("超级标签3WJ"), QRect(5, 312, 540, 16));

    place<QLabel>(box, QStringLiteral("标签密码"), QRect(29, 335, 65, 25),
                  QStringLiteral("密码："));
    m_password = passwordBox(box, QStringLiteral("密码编辑框WJ"), QRect(102, 335, 210, 25));
    m_defaultEncryptButton =
        place<QPushButton>(box, QStringLiteral("超级默认加密"), QRect(358, 328, 136, 18),
                           QStringLiteral("用默认密码加密"));
    connect(m_defaultEncryptButton, &QPushButton::clicked, this,
            &BatchMainWindow::encryptWithDefaultClicked);

    const auto actionButton = [&](const QString& name, const QRect& geometry,
                                  const QString& picture, bool locked) {
        auto* button = place<PictureButton>(box, name, geometry);
        button->setAccessibleName(picture);
        button->setPictures(batch_pictures::action(geometry.size(), picture, locked, false),
                            batch_pictures::action(geometry.size(), picture, locked, true));
        return button;
    };
    m_encryptButton = actionButton(QStringLiteral("超级加密"), QRect(387, 352, 80, 30),
                                   QStringLiteral("加密"), true);
    connect(m_encryptButton, &PictureButton::clicked, this, &BatchMainWindow::encryptClicked);
    place<QLabel>(box, QStringLiteral("标签解密提示"), QRect(70, 368, 208, 16),
                  QStringLiteral("解密时不需要输入确认密码"));
    place<QLabel>(box, QStringLiteral("标签确认"), QRect(29, 390, 65, 25),
                  QStringLiteral("确认："));
    m_confirmation = passwordBox(box, QStringLiteral("密码确认框WJ"), QRect(102, 390, 210, 25));
    m_decryptButton = actionButton(QStringLiteral("超级解密"), QRect(387, 389, 80, 30),
                                   QStringLiteral("解密"), false);
    connect(m_decryptButton, &PictureButton::clicked, this, &BatchMainWindow::decryptClicked);

    auto* line = place<QFrame>(box, QStringLiteral("分隔线1"), QRect(-16, 448, 666, 1));
    line->setAutoFillBackground(true);
    QPalette linePalette = line->palette();
    linePalette.setColor(QPalette::Window, QColor(0xA0, 0xA8, 0xB4));
    line->setPalette(linePalette);

    // The banner: a page of our own resources in a view that follows no link and loads
    // nothing from the network.
    auto* panel = place<QWidget>(box, QStringLiteral("面板1"), QRect(0, 450, 550, 60));
    auto* banner = place<QTextBrowser>(panel, QStringLiteral("网页1"), QRect(-2, -2, 590, 90));
    banner->setOpenLinks(false);
    banner->setOpenExternalLinks(false);
    banner->setFrameShape(QFrame::NoFrame);
    banner->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    banner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFile page(QStringLiteral(":/batch/banner.html"));
    if (page.open(QIODevice::ReadOnly)) {
        banner->setHtml(QString::fromUtf8(page.readAll()));
    }
    connect(banner, &QTextBrowser::anchorClicked, this, &BatchMainWindow::openMakerPage);
}

void BatchMainWindow::prepareFolders()
{
    if (!m_perUserFolder.isEmpty()) {
        // An installed copy: the folders live in the user's home, which the window says.
        std::error_code error;
        std::filesystem::create_directories(m_folders.plain.parent_path(), error);
        m_summary->setText(
            QStringLiteral("“已解密文件”和“已加密文件”文件夹在：%1").arg(m_perUserFolder));
        m_plainFolderButton->setToolTip(displayName(m_folders.plain));
        m_encryptedFolderButton->setToolTip(displayName(m_folders.encrypted));
    }
    if (!ensureBatchFolders(m_folders)) {
        setStatus(QStringLiteral("程序文件夹无法写入，不能建立“已加密文件”和“已解密文件”文件夹。"));
    }
}

bool BatchMainWindow::foldersReady()
{
    // A folder deleted while the program runs is made again rather than failing every file.
    if (ensureBatchFolders(m_folders)) {
        return true;
    }
    setStatus(QStringLiteral("程序文件夹无法写入，不能建立“已加密文件”和“已解密文件”文件夹。"));
    return false;
}

void BatchMainWindow::setStatus(const QString& text)
{
    m_status->setText(text);
}

std::optional<ByteSet> BatchMainWindow::typedPassword(const QString& text)
{
    std::optional<ByteSet> bytes = gbkOfText(text);
    if (!bytes) {
        setStatus(kPasswordNotGbkText);
    }
    return bytes;
}

void BatchMainWindow::showDefaultPasswordWindow()
{
    auto* window = new DefaultPasswordWindow(m_desktop, m_defaultPasswordFile, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

void BatchMainWindow::showHelpWindow()
{
    auto* window = new BatchHelpWindow(this, m_perUserFolder);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
}

void BatchMainWindow::openPlainFolder()
{
    m_desktop.openPath(displayName(m_folders.plain));
}

void BatchMainWindow::openEncryptedFolder()
{
    m_desktop.openPath(displayName(m_folders.encrypted));
}

void BatchMainWindow::openMakerPage()
{
    m_desktop.openAddress(QUrl(QString::fromLatin1(kMakerPageAddress)));
}

void BatchMainWindow::openCharityPage()
{
    m_desktop.openAddress(charityPage());
}

void BatchMainWindow::encryptClicked()
{
    const BusyGuard guard(m_busy);
    if (!guard) {
        return;
    }
    runEncryption(m_password->text(), m_confirmation->text());
}

void BatchMainWindow::encryptWithDefaultClicked()
{
    const BusyGuard guard(m_busy);
    if (!guard) {
        return;
    }
    std::optional<ByteSet> stored = loadDefaultPassword(m_defaultPasswordFile);
    std::optional<std::string> text = stored ? gbkToUtf8(*stored) : std::nullopt;
    if (stored) {
        wipe(*stored);
    }
    if (!text) {
        setStatus(QStringLiteral("默认密码文件DA.qpwdx无法读取，请删除它后重新设置默认密码。"));
        return;
    }
    const QString password = QString::fromStdString(*text);
    std::fill(text->begin(), text->end(), '\0');
    // The boxes take 15 characters: a longer stored password would be cut there and files
    // would be encrypted with a password nobody can type for decryption.
    if (password.size() > kPasswordMaxLength) {
        setStatus(QStringLiteral("默认密码超过15个字符，请重新设置默认密码。"));
        return;
    }
    m_password->setText(password);
    m_confirmation->setText(password);
    if (password.isEmpty()) {
        setStatus(QStringLiteral("默认为空！先点上方设置.保存一组默认密码。"));
        return;
    }
    runEncryption(password, password);
}

void BatchMainWindow::runEncryption(const QString& password, const QString& confirmation)
{
    if (!foldersReady()) {
        return;
    }
    if (password.isEmpty()) {
        setStatus(QStringLiteral("密码不能为空！请输入密码!可以是字母、数字、符号。"));
        return;
    }
    if (password != confirmation) {
        setStatus(QStringLiteral("验证密码不一致,请核对后请重新输入!"));
        return;
    }
    std::optional<ByteSet> bytes = typedPassword(password);
    if (!bytes) {
        return;
    }
    if (folderHoldsFiles(m_folders.encrypted) &&
        m_desktop.showMessage(
            this, QStringLiteral("已加密文件夹不是空文件夹，是否继续覆盖加密文件夹？"),
            kQuestionTitle, MessageIcon::None, MessageButtons::OkCancel) == MessageAnswer::Cancel) {
        wipe(*bytes);
        return;
    }
    setStatus(QStringLiteral("标准模式加密正在进行..."));
    m_progress->setValue(0);
    m_summary->clear();
    keepPainting();

    WindowProgress observer(m_desktop, m_countLabel, m_status, m_progress, m_encryptButton,
                            displayFolder(m_folders.encrypted));
    // The window pauses after every file, so each is committed on its own.
    const BatchSummary summary = encryptBatch(m_folders, *bytes, observer, 1);
    wipe(*bytes);

    setStatus(QStringLiteral("标准模式，加密已完成。"));
    m_confirmation->clear();
    m_summary->setText(summaryText(summary, true));
}

void BatchMainWindow::decryptClicked()
{
    const BusyGuard guard(m_busy);
    if (!guard) {
        return;
    }
    if (!foldersReady()) {
        return;
    }
    const QString password = m_password->text();
    if (password.isEmpty()) {
        setStatus(QStringLiteral("密码不能为空！请输入正确地密码。解密不需要输入确认密码。"));
        return;
    }
    std::optional<ByteSet> bytes = typedPassword(password);
    if (!bytes) {
        return;
    }
    if (folderHoldsFiles(m_folders.plain) &&
        m_desktop.showMessage(this, QStringLiteral("已解密文件夹不是空文件夹，是否继续解密覆盖？"),
                              kQuestionTitle, MessageIcon::None,
                              MessageButtons::OkCancel) == MessageAnswer::Cancel) {
        wipe(*bytes);
        return;
    }
    setStatus(QStringLiteral("标准模式，解密正在进行..."));
    m_modeRadio->setEnabled(false);
    m_progress->setValue(0);
    m_summary->clear();
    keepPainting();

    // The caption names the next file of the encrypted-files folder, as in encryption.
    WindowProgress observer(m_desktop, m_countLabel, m_status, m_progress, m_decryptButton,
                            displayFolder(m_folders.encrypted));
    const BatchSummary summary = decryptBatch(m_folders, *bytes, observer, 1);
    wipe(*bytes);

    m_desktop.openPath(displayName(m_folders.plain));
    setStatus(QStringLiteral("标准模式，解密已完成。"));
    m_modeRadio->setEnabled(true);
    m_summary->setText(summaryText(summary, false));
}

} // namespace corvane
