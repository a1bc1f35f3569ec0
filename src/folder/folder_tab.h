#pragma once

#include <QObject>
#include <QString>

#include "folder/folder_crypt.h"
#include "platform/tab_context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace corvane {

class FolderPage;

// The folder tab: encrypts (图形按钮3) or decrypts (图形按钮4) every file directly in the input
// folder, in standard mode into the output folder or in fast mode in place, with one password.
class FolderTab final : public QObject
{
    Q_OBJECT

public:
    FolderTab(const TabContext& context, const FolderPage& page, QObject* parent);

    // A folder handed to the program (its command line, a file manager's action) becomes the
    // input folder of a standard-mode run; the output folder is left for the user to choose.
    // When `othersLeft` more were handed over, the status line says that one is taken at a time.
    void takeInputFolder(const QString& folder, qsizetype othersLeft);

    // "已加密3个文件，跳过2个（密码错误1个，文件已损坏1个）。"
    static QString summaryText(FolderDirection direction, const OutcomeTally& tally);

private:
    void chooseInputFolder();
    void chooseOutputFolder();
    void selectStandardMode();
    void showStandardMode();
    void selectFastMode();
    void encrypt();
    void decrypt();

    // Checks the folder boxes and the password and runs the job; the texts are those of the
    // direction and mode.
    void run(FolderDirection direction);
    FolderMode mode() const;
    void setStatus(const QString& text);
    void setProgress(int position);
    void setModesEnabled(bool enabled);

    const TabContext m_context;
    QLineEdit* const m_inputBox;
    QPushButton* const m_inputButton;
    QLineEdit* const m_outputBox;
    QPushButton* const m_outputButton;
    QRadioButton* const m_standardMode;
    QRadioButton* const m_fastMode;
    QLineEdit* const m_password;
    QLineEdit* const m_confirmation;
    QLabel* const m_status;
    QLabel* const m_count;
    QLabel* const m_summary;
    QProgressBar* const m_progress;
};

} // namespace corvane
