#pragma once

#include <cstdint>

#include <QObject>

#include "common/byte_set.h"
#include "shell/main_window.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace corvane {

// The file tab: encrypts the current file with a password typed twice (图形按钮1) and
// decrypts it again (图形按钮2), writing the result where the save dialog says.
class FileTab final : public QObject
{
    Q_OBJECT

public:
    FileTab(const TabContext& context, QObject* parent);

    // The largest file encryption accepts: anything below 101 whole megabytes.
    static constexpr std::uint64_t kLargestPlainFile = 101ULL * 1048576 - 1;

    // The largest image a frame A writer produces (file or mail tab); decryption reads no more.
    static std::uint64_t largestImage();

private:
    void encrypt();
    void decrypt();

    // Shows the save dialog and writes the result. false when cancelled or when the write
    // failed (then the user is told and the current file goes back to the input).
    bool save(ByteView result, const QString& input, const QString& failureStatus);

    void refuseWithHint(const QString& status);
    void setProgress(int position);
    void tell(const QString& message);

    const TabContext m_context;
    QLineEdit* const m_pathBox;
    QLineEdit* const m_mailPathBox;
    QLineEdit* const m_password;
    QLineEdit* const m_confirmation;
    QLabel* const m_status;
    QLabel* const m_sizeLabel;
    QProgressBar* const m_progress;
    QWidget* const m_hint;
};

} // namespace corvane
