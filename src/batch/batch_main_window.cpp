#include "batch/batch_main_window.h"

#include <span>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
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
#include "common/rule_texts.h"
#include "platform/click_label.h"
#include "platform/desktop.h"
#include "platform/enter_key.h"
#include "platform/gbk_text.h"
#include "platform/maker_page.h"
#include "platform/picture_button.h"
#include "platform/pictures.h"
#include "platform/qt_paths.h"
#include "platform/strength_label.h"
#include "ui_batch_main_window.h"

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must stand outside
// any namespace.
static void initBatchResources()
{
    Q_INIT_RESOURCE(batch);
}

namespace corvane {

namespace {

constexpr int kPasswordMaxLength = static_cast<int>(kBatchPasswordRule.boxCharacters);
constexpr int kPauseAfterFileMs = 100;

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
class WindowProgress final : public RunObserver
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

    void filesListed(std::span<const std::filesystem::path> names) override
    {
        m_names = names;
        showFileCount(names.size());
    }
    void showFileCount(std::size_t count)
    {
        m_count->setText(QStringLiteral("文件夹中共找到：%1个文件").arg(count));
        keepPainting();
    }
    void fileStarted(std::size_t, const std::filesystem::path& name) override
    {
        m_status->setText(displayName(name));
        keepPainting();
    }
    void progressChanged(int percent) override
    {
        m_progress->setValue(percent);
        keepPainting();
    }
    // Inside the long step the bar follows the bytes, between the step's two positions.
    void bytesDone(const StepBytes& bytes) override
    {
        if (const int percent = bytes.position(); percent != m_progress->value()) {
            progressChanged(percent);
        }
    }
    // The caption names the next file, or only the folder after the last.
    void fileFinished(std::size_t index, const std::filesystem::path&, FileOutcome) override
    {
        m_captionButton->setText(m_captionFolder + (index + 1 < m_names.size()
                                                        ? displayName(m_names[index + 1])
                                                        : QString()));
        m_desktop.pause(kPauseAfterFileMs);
    }

private:
    Desktop& m_desktop;
    QLabel* m_count;
    QLabel* m_status;
    QProgressBar* m_progress;
    QAbstractButton* m_captionButton;
    const QString m_captionFolder;
    std::span<const std::filesystem::path> m_names;
};

std::filesystem::path currentFolder()
{
    std::error_code error;
    return std::filesystem::current_path(error);
}

} // namespace

QString BatchMainWindow::summaryText(const RunResult& result, bool encrypting)
{
    return QString::fromStdString(batchSummaryText(result, encrypting));
}

BatchMainWindow::BatchMainWindow(Desktop& desktop, const QString& programFolder, QWidget* parent,
                                 bool perUserFolders)
    : QMainWindow(parent)
    , m_desktop(desktop)
    , m_folders(batchFolders(toFsPath(QDir::cleanPath(programFolder))))
    , m_defaultPasswordFile(defaultPasswordFile(currentFolder()))
    , m_perUserFolder(perUserFolders ? QDir::toNativeSeparators(QDir::cleanPath(programFolder))
                                     : QString())
    , m_ui(std::make_unique<Ui::BatchMainWindow>())
{
    initBatchResources();
    // A form knows fonts by point size only; the window's text is set in pixels.
    QFont windowFont = font();
    windowFont.setPixelSize(12);
    setFont(windowFont);
    // The form (batch_main_window.ui) holds every control. Worth knowing when editing it: the
    // central area's colour fills the window around the picture box, so the window reads as
    // one; the only mode's radio button sits in an exclusive group of one, so a click cannot
    // clear it; the progress caption is right-aligned to keep clear of the group box frame;
    // 公益 stands last on the central area, over the right end of the banner.
    m_ui->setupUi(this);
    // Window flags and the position on the screen are no properties a form holds.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    move(50, 50);
    // The password boxes' limit is the batch password rule's; the form repeats it.
    Q_ASSERT(m_ui->密码编辑框WJ->maxLength() == kPasswordMaxLength);
    Q_ASSERT(m_ui->密码确认框WJ->maxLength() == kPasswordMaxLength);

    connect(m_ui->默认密码设置, &QAction::triggered, this,
            &BatchMainWindow::showDefaultPasswordWindow);
    connect(m_ui->帮助, &QAction::triggered, this, &BatchMainWindow::showHelpWindow);
    preparePictureBox();
    connect(m_ui->公益, &QPushButton::clicked, this, &BatchMainWindow::openCharityPage);
    pressButtonsWithEnter(*this);
    new StrengthLabel(
        m_ui->密码编辑框WJ, m_ui->标签强度, [] { return ProtectedKind::Batch; }, this,
        m_ui->密码确认框WJ);
    prepareFolders();
    m_ui->密码编辑框WJ->setFocus(); // the files are in their folders: the password comes first
}

BatchMainWindow::~BatchMainWindow() = default;

// What the form cannot hold: pictures drawn at run time, the maker's address (one constant of
// the program), the banner page from the resources, and the handlers.
void BatchMainWindow::preparePictureBox()
{
    Ui::BatchMainWindow& ui = *m_ui;
    ui.图片框4->setPixmap(pictures::makerLogo(ui.图片框4->size()));
    ui.图片框4->setToolTip(QString::fromLatin1(kMakerPageAddress));
    connect(ui.图片框4, &ClickLabel::pressed, this, &BatchMainWindow::openMakerPage);

    const auto folderPictures = [](PictureButton* button, bool locked) {
        const QSize size = button->size();
        button->setPictures(batch_pictures::folder(size, button->text(), locked, false),
                            batch_pictures::folder(size, button->text(), locked, true));
    };
    folderPictures(ui.标准模式, false);
    connect(ui.标准模式, &PictureButton::clicked, this, &BatchMainWindow::openPlainFolder);
    folderPictures(ui.极速模式, true);
    connect(ui.极速模式, &PictureButton::clicked, this, &BatchMainWindow::openEncryptedFolder);

    connect(ui.超级默认加密, &QPushButton::clicked, this,
            &BatchMainWindow::encryptWithDefaultClicked);
    // The start buttons' pictures carry their captions, which the accessible names hold.
    const auto actionPictures = [](PictureButton* button, bool locked) {
        const QSize size = button->size();
        const QString caption = button->accessibleName();
        button->setPictures(batch_pictures::action(size, caption, locked, false),
                            batch_pictures::action(size, caption, locked, true));
    };
    actionPictures(ui.超级加密, true);
    connect(ui.超级加密, &PictureButton::clicked, this, &BatchMainWindow::encryptClicked);
    actionPictures(ui.超级解密, false);
    connect(ui.超级解密, &PictureButton::clicked, this, &BatchMainWindow::decryptClicked);

    // The banner: a page of our own resources in a view that follows no link and loads
    // nothing from the network.
    QFile page(QStringLiteral(":/batch/banner.html"));
    if (page.open(QIODevice::ReadOnly)) {
        ui.网页1->setHtml(QString::fromUtf8(page.readAll()));
    }
    connect(ui.网页1, &QTextBrowser::anchorClicked, this, &BatchMainWindow::openMakerPage);
}

void BatchMainWindow::prepareFolders()
{
    if (!m_perUserFolder.isEmpty()) {
        // An installed copy: the folders live in the user's home, which the window says.
        std::error_code error;
        std::filesystem::create_directories(m_folders.plain.parent_path(), error);
        // On a line of its own under the folders, which a run's summary leaves alone.
        m_ui->标签文件夹位置->setText(
            QStringLiteral("“已解密文件”和“已加密文件”文件夹在：%1").arg(m_perUserFolder));
        m_ui->标准模式->setToolTip(displayName(m_folders.plain));
        m_ui->极速模式->setToolTip(displayName(m_folders.encrypted));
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
    m_ui->超级标签1WJ->setText(text);
}

std::optional<SecretBytes> BatchMainWindow::typedPassword(const QString& text)
{
    std::optional<SecretBytes> bytes = gbkOfText(text);
    if (!bytes) {
        setStatus(kPasswordNotGbkText);
    }
    return bytes;
}

void BatchMainWindow::showDefaultPasswordWindow()
{
    runHandler(m_busy, [this] {
        auto* window = new DefaultPasswordWindow(m_desktop, m_defaultPasswordFile, this);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
    });
}

void BatchMainWindow::showHelpWindow()
{
    runHandler(m_busy, [this] {
        auto* window = new BatchHelpWindow(this, m_perUserFolder);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowModality(Qt::ApplicationModal);
        window->show();
    });
}

void BatchMainWindow::openPlainFolder()
{
    runHandler(m_busy, [this] { m_desktop.openPath(displayName(m_folders.plain)); });
}

void BatchMainWindow::openEncryptedFolder()
{
    runHandler(m_busy, [this] { m_desktop.openPath(displayName(m_folders.encrypted)); });
}

void BatchMainWindow::openMakerPage()
{
    runHandler(m_busy,
               [this] { m_desktop.openAddress(QUrl(QString::fromLatin1(kMakerPageAddress))); });
}

void BatchMainWindow::openCharityPage()
{
    runHandler(m_busy, [this] { m_desktop.openAddress(charityPage()); });
}

void BatchMainWindow::encryptClicked()
{
    runHandler(m_busy,
               [this] { runEncryption(m_ui->密码编辑框WJ->text(), m_ui->密码确认框WJ->text()); });
}

void BatchMainWindow::encryptWithDefaultClicked()
{
    runHandler(m_busy, [this] {
        StoredDefaultPassword stored = readDefaultPassword(m_defaultPasswordFile);
        if (stored.status == DefaultPasswordRead::Untrusted) {
            setStatus(
                QString::fromUtf8(kUntrustedDefaultPasswordText.data(),
                                  static_cast<qsizetype>(kUntrustedDefaultPasswordText.size())));
            return;
        }
        const std::optional<SecretBytes> text = stored.status == DefaultPasswordRead::Ok
                                                    ? gbkToUtf8Secret(stored.password)
                                                    : std::nullopt;
        if (!text) {
            setStatus(QStringLiteral("默认密码文件DA.qpwdx无法读取，请删除它后重新设置默认密码。"));
            return;
        }
        if (stored.readableByOthers) {
            m_desktop.showMessage(
                this,
                QString::fromUtf8(kExposedDefaultPasswordText.data(),
                                  static_cast<qsizetype>(kExposedDefaultPasswordText.size())),
                kQuestionTitle, MessageIcon::Warning, MessageButtons::Ok);
        }
        const QString password = QString::fromUtf8(reinterpret_cast<const char*>(text->data()),
                                                   static_cast<qsizetype>(text->size()));
        // The boxes take 15 characters: a longer stored password would be cut there and files
        // would be encrypted with a password nobody can type for decryption.
        if (password.size() > kPasswordMaxLength) {
            setStatus(QString::fromStdString(defaultPasswordTooLongText()));
            return;
        }
        m_ui->密码编辑框WJ->setText(password);
        m_ui->密码确认框WJ->setText(password);
        if (password.isEmpty()) {
            setStatus(QStringLiteral("默认为空！先点上方设置.保存一组默认密码。"));
            return;
        }
        runEncryption(password, password);
    });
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
    const std::optional<SecretBytes> bytes = typedPassword(password);
    if (!bytes) {
        return;
    }
    if (runInWindow(*bytes, true)) {
        m_ui->密码确认框WJ->clear();
    }
}

void BatchMainWindow::decryptClicked()
{
    runHandler(m_busy, [this] {
        if (!foldersReady()) {
            return;
        }
        const QString password = m_ui->密码编辑框WJ->text();
        if (password.isEmpty()) {
            setStatus(QStringLiteral("密码不能为空！请输入正确地密码。解密不需要输入确认密码。"));
            return;
        }
        const std::optional<SecretBytes> bytes = typedPassword(password);
        if (!bytes) {
            return;
        }
        runInWindow(*bytes, false);
    });
}

bool BatchMainWindow::runInWindow(ByteView password, bool encrypting)
{
    const std::filesystem::path& output = encrypting ? m_folders.encrypted : m_folders.plain;
    const QString question =
        encrypting ? QStringLiteral("已加密文件夹不是空文件夹，是否继续覆盖加密文件夹？")
                   : QStringLiteral("已解密文件夹不是空文件夹，是否继续解密覆盖？");
    if (folderHoldsFiles(output) &&
        m_desktop.showMessage(this, question, kQuestionTitle, MessageIcon::None,
                              MessageButtons::OkCancel) == MessageAnswer::Cancel) {
        return false;
    }
    setStatus(encrypting ? QStringLiteral("标准模式加密正在进行...")
                         : QStringLiteral("标准模式，解密正在进行..."));
    if (!encrypting) {
        m_ui->单选标准模式->setEnabled(false);
    }
    m_ui->进度条1->setValue(0);
    m_ui->超级标签3WJ->clear();
    keepPainting();

    // The caption names the next file of the encrypted-files folder in both directions.
    WindowProgress observer(m_desktop, m_ui->超级标签2WJ, m_ui->超级标签1WJ, m_ui->进度条1,
                            encrypting ? m_ui->超级加密 : m_ui->超级解密,
                            displayFolder(m_folders.encrypted));
    // The window pauses after every file, so each is committed on its own.
    const RunResult result = encrypting ? encryptBatch(m_folders, password, observer, 1)
                                        : decryptBatch(m_folders, password, observer, 1);
    if (result.status != RunStatus::Ran) {
        observer.showFileCount(0); // a folder that could not be read: no file was found
    }

    if (!encrypting) {
        m_desktop.openPath(displayName(m_folders.plain));
    }
    setStatus(encrypting ? QStringLiteral("标准模式，加密已完成。")
                         : QStringLiteral("标准模式，解密已完成。"));
    m_ui->单选标准模式->setEnabled(true);
    m_ui->超级标签3WJ->setText(summaryText(result, encrypting));
    return true;
}

} // namespace corvane
