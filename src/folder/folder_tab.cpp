/*
 * Gives the folder page's controls their behaviour and runs folder encryption or decryption from
 * them. The constructor keeps pointers to the form's controls and connects them. Each slot runs
 * inside runHandler with the shared busy guard. run() checks the folder boxes and the password,
 * disables the mode buttons, and hands a FolderJob to runFolderJob. While the job runs, a local
 * RunObserver updates the count, status and progress bar and pauses after each file. When the run
 * ends, the summary is shown and the result folder is opened. Standard mode needs an output
 * folder. Fast mode disables the output box and works in the input folder itself.
 */
#include "folder/folder_tab.h"

#include "folder/folder_page.h"

#include <optional>
#include <span>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "folder/folder_summary.h"
#include "format/standard_image.h"
#include "platform/busy_guard.h"
#include "platform/gbk_text.h"
#include "platform/picture_button.h"
#include "platform/qt_paths.h"
#include "platform/strength_label.h"
#include "ui_folder_page.h"

namespace corvane {

namespace {

constexpr int kPauseAfterEachFileMs = 100;

QString fileNameText(const std::filesystem::path& name)
{
    // The path's native bytes are decoded with Qt's local file-name encoding, so a name shows as
    // the file system stores it.
    return QFile::decodeName(QByteArray::fromStdString(name.string()));
}

bool sameFolder(const QString& a, const QString& b)
{
    // The comparison is purely textual after cleanPath, so "/a/b/" and "/a/./b" count as the same
    // folder. No file system lookup is made.
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// The texts of one kind of run.
struct RunTexts
{
    QString running;
    QString finished;
};

RunTexts runTexts(FolderDirection direction, FolderMode mode)
{
    const bool standard = mode == FolderMode::Standard;
    if (direction == FolderDirection::Encrypt) {
        return standard ? RunTexts{QStringLiteral("标准模式加密正在进行..."),
                                   QStringLiteral("标准模式，加密已完成。")}
                        : RunTexts{QStringLiteral("急速模式加密正在进行..."),
                                   QStringLiteral("急速模式，加密已完成。")};
    }
    return standard ? RunTexts{QStringLiteral("标准模式，解密正在进行..."),
                               QStringLiteral("标准模式，解密已完成。")}
                    : RunTexts{QStringLiteral("急速模式，解密正在进行..."),
                               QStringLiteral("急速模式，解密已完成。")};
}

} // namespace

// The tab keeps raw pointers into page.ui, so the page must outlive the tab.
FolderTab::FolderTab(const TabContext& context, const FolderPage& page, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_inputBox(page.ui->文件夹编辑框WJ)
    , m_inputButton(page.ui->按钮3)
    , m_outputBox(page.ui->文件夹编辑框WJ输出)
    , m_outputButton(page.ui->按钮sc)
    , m_standardMode(page.ui->单选标准模式)
    , m_fastMode(page.ui->单选极速模式)
    , m_password(page.ui->密码编辑框WJ)
    , m_confirmation(page.ui->密码确认框WJ)
    , m_status(page.ui->超级标签1WJ)
    , m_count(page.ui->超级标签2WJ)
    , m_summary(page.ui->标签汇总WJ)
    , m_progress(page.ui->进度条1)
{
    connect(m_inputButton, &QPushButton::clicked, this, &FolderTab::chooseInputFolder);
    connect(m_outputButton, &QPushButton::clicked, this, &FolderTab::chooseOutputFolder);
    connect(m_standardMode, &QRadioButton::clicked, this, &FolderTab::selectStandardMode);
    connect(m_fastMode, &QRadioButton::clicked, this, &FolderTab::selectFastMode);
    connect(page.ui->图形按钮3, &PictureButton::clicked, this, &FolderTab::encrypt);
    connect(page.ui->图形按钮4, &PictureButton::clicked, this, &FolderTab::decrypt);
    // The kind lambda reads the fast button each time it is called, so the password's strength is
    // judged for the mode currently checked.
    const auto* strength = new StrengthLabel(
        m_password, page.ui->标签强度WJ,
        [fast = m_fastMode] {
            return fast->isChecked() ? ProtectedKind::FolderFast : ProtectedKind::FolderStandard;
        },
        this, page.ui->密码确认框WJ);
    // toggled fires on both check and uncheck, so switching modes either way refreshes the
    // strength label.
    connect(m_fastMode, &QRadioButton::toggled, strength, &StrengthLabel::refresh);
}

QString FolderTab::summaryText(FolderDirection direction, const OutcomeTally& tally)
{
    return QString::fromStdString(folderSummaryText(direction, tally));
}

void FolderTab::chooseInputFolder()
{
    runHandler(m_context.busy, [this] {
        m_inputBox->setText(m_context.desktop.browseForFolder(&m_context.window, QString()));
    });
}

void FolderTab::chooseOutputFolder()
{
    runHandler(m_context.busy, [this] {
        m_outputBox->setText(m_context.desktop.browseForFolder(&m_context.window, QString()));
        const QString output = m_outputBox->text();
        // The warning appears only after a non-empty choice that matches the input box. An empty
        // output box never triggers it.
        if (!output.isEmpty() && sameFolder(output, m_inputBox->text())) {
            m_context.desktop.showMessage(
                &m_context.window,
                QStringLiteral("输出文件夹和输入文件夹相同，会直接覆盖原文件，请谨慎操作！"),
                QStringLiteral("提示"), MessageIcon::Information);
        }
    });
}

void FolderTab::takeInputFolder(const QString& folder, qsizetype othersLeft)
{
    runHandler(m_context.busy, [this, &folder, othersLeft] {
        // setChecked does not emit clicked, so selectStandardMode would not run here.
        // showStandardMode is called directly so that an output box disabled by fast mode is
        // enabled again.
        if (!m_standardMode->isChecked()) {
            m_standardMode->setChecked(true);
            showStandardMode();
        }
        m_inputBox->setText(folder);
        // An output folder chosen earlier was chosen for another input.
        m_outputBox->clear();
        // A count of zero leaves the status line unchanged. For example, three folders handed over
        // give othersLeft 2 and the text "其余2个未选".
        if (othersLeft > 0) {
            setStatus(
                QStringLiteral("一次只处理一个文件夹：已选第一个，其余%1个未选。").arg(othersLeft));
        }
    });
}

void FolderTab::selectStandardMode()
{
    runHandler(m_context.busy, [this] {
        // clicked also fires on a button that is already checked. The check keeps the standard
        // text from being shown for a button that did not end up checked.
        if (m_standardMode->isChecked())
            showStandardMode();
    });
}

void FolderTab::showStandardMode()
{
    setStatus(
        QStringLiteral("标准模式适合所有文件，单个大小%1M以内。").arg(kStandardEncryptLimitMb));
    m_outputBox->setEnabled(true);
    m_outputButton->setEnabled(true);
}

void FolderTab::selectFastMode()
{
    runHandler(m_context.busy, [this] {
        if (!m_fastMode->isChecked()) {
            return;
        }
        setStatus(QStringLiteral("加密文件大小200M以内，覆盖原文件模式!请谨慎操作!"));
        // Clearing the box keeps an old output path from lingering. In fast mode run() passes an
        // empty output path whatever the box holds.
        m_outputBox->clear();
        m_outputBox->setEnabled(false);
        m_outputButton->setEnabled(false);
    });
}

void FolderTab::encrypt()
{
    runHandler(m_context.busy, [this] { run(FolderDirection::Encrypt); });
}

void FolderTab::decrypt()
{
    runHandler(m_context.busy, [this] { run(FolderDirection::Decrypt); });
}

FolderMode FolderTab::mode() const
{
    return m_standardMode->isChecked() ? FolderMode::Standard : FolderMode::Fast;
}

void FolderTab::run(FolderDirection direction)
{
    const FolderMode folderMode = mode();
    const bool encrypting = direction == FolderDirection::Encrypt;
    // The checks are made in order: input folder, output folder (standard mode only), empty
    // password, GBK encoding, and then the confirmation (encryption only). Each failed check
    // returns before the mode buttons are disabled, so nothing needs to be restored.
    m_progress->setRange(0, 100);

    // An empty box would name the root of a drive: refuse before anything else.
    const QString input = m_inputBox->text();
    const QString output = m_outputBox->text();
    if (input.isEmpty()) {
        setStatus(QStringLiteral("请先选择输入文件夹!"));
        return;
    }
    if (folderMode == FolderMode::Standard && output.isEmpty()) {
        setStatus(QStringLiteral("请先选择输出文件夹!"));
        return;
    }
    const QString typed = m_password->text();
    if (typed.isEmpty()) {
        setStatus(encrypting
                      ? QStringLiteral("密码不能为空！请输入密码!可以是字母、数字、符号。")
                      : QStringLiteral("密码不能为空！请输入正确地密码。解密不需要输入确认密码。"));
        return;
    }
    // The password is used as its GBK bytes. This is nullopt when a typed character has no GBK
    // form.
    const std::optional<SecretBytes> password = gbkOfText(typed);
    if (!password) {
        setStatus(kPasswordNotGbkText);
        return;
    }
    if (encrypting && typed != m_confirmation->text()) {
        setStatus(QStringLiteral("验证密码不一致,请核对后请重新输入!"));
        return;
    }

    const RunTexts texts = runTexts(direction, folderMode);
    setStatus(texts.running);
    // Both exits that follow runFolderJob enable the mode buttons again, so the mode cannot change
    // while a run is in progress.
    setModesEnabled(false);
    m_summary->clear();
    setProgress(0);

    // Shows the run's steps in the tab and waits the pause after each file.
    class TabProgress final : public RunObserver
    {
    public:
        TabProgress(FolderTab& tab, bool numbered)
            : m_tab(tab)
            , m_numbered(numbered)
        {
        }
        void filesListed(std::span<const std::filesystem::path> names) override
        {
            m_tab.m_count->setText(QStringLiteral("文件夹中共找到：%1个文件").arg(names.size()));
        }
        void fileStarted(std::size_t index, const std::filesystem::path& name) override
        {
            // index counts from zero. The first file "a.txt" of a fast encryption shows as
            // "1a.txt".
            m_tab.setStatus(m_numbered ? QString::number(index + 1) + fileNameText(name)
                                       : fileNameText(name));
        }
        void progressChanged(int position) override { m_tab.setProgress(position); }
        // Inside the long step the bar follows the bytes, between the step's two positions.
        void bytesDone(const StepBytes& bytes) override
        {
            // setProgress is skipped when the position is unchanged, so keepPainting runs only
            // when the bar actually moves.
            if (const int position = bytes.position(); position != m_tab.m_progress->value()) {
                m_tab.setProgress(position);
            }
        }
        void fileFinished(std::size_t, const std::filesystem::path&, FileOutcome) override
        {
            m_tab.m_context.desktop.pause(kPauseAfterEachFileMs);
        }

    private:
        FolderTab& m_tab;
        const bool m_numbered;
    };
    // Fast encryption puts the file's number in the run in front of its name; every other run
    // shows the name alone.
    TabProgress observer(*this, folderMode == FolderMode::Fast && encrypting);
    // The window pauses after every file, so each is committed on its own and the file it
    // shows is the file being done.
    const FolderJob job{
        direction,
        folderMode,
        toFsPath(input),
        folderMode == FolderMode::Standard ? toFsPath(output) : std::filesystem::path(),
        *password,
        1};
    // runFolderJob returns only when the run is over, and it reports through the observer on this
    // thread. The observer's keepPainting calls keep the window painting in the meantime.
    const RunResult result = runFolderJob(job, observer);

    // On failure the status gets runFailureText plus a request to choose again. The summary stays
    // cleared and the progress bar stays where it was.
    if (result.status != RunStatus::Ran) {
        setStatus(QString::fromStdString(runFailureText(result.status)) +
                  QStringLiteral("，请重新选择！"));
        setModesEnabled(true);
        return;
    }
    // The folder that now holds the results is shown in the file browser.
    const QString resultFolder = folderMode == FolderMode::Standard ? output : input;
    // Only an encryption clears the confirmation box. The password box is left as typed.
    if (encrypting) {
        m_confirmation->clear();
    }
    // The bar is set to 100 whatever position the last file reported.
    setProgress(100);
    setStatus(texts.finished);
    m_summary->setText(summaryText(direction, result.tally));
    m_context.desktop.openPath(resultFolder);
    setModesEnabled(true);
}

void FolderTab::setStatus(const QString& text)
{
    // keepPainting is called after each text change so that the label repaints while run() is
    // still blocking.
    m_status->setText(text);
    keepPainting();
}

void FolderTab::setProgress(int position)
{
    m_progress->setValue(position);
    keepPainting();
}

void FolderTab::setModesEnabled(bool enabled)
{
    m_standardMode->setEnabled(enabled);
    m_fastMode->setEnabled(enabled);
}

} // namespace corvane
