#pragma once

#include <cstdint>

#include <QObject>

#include "platform/operation_report.h"
#include "platform/tab_context.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace corvane {

class FilePage;

// The file tab: encrypts the current file with a password typed twice (图形按钮1) and
// decrypts it again (图形按钮2), writing the result where the save dialog says.
class FileTab final : public QObject
{
    Q_OBJECT

public:
    FileTab(const TabContext& context, const FilePage& page, QObject* parent);

signals:
    // The current file was encrypted or decrypted and its result saved: the tab's path box
    // is cleared, and every other box naming the file should be too.
    void currentFileDone();

private:
    void encrypt();
    void decrypt();
    void encryptCurrentFile();
    void decryptCurrentFile();
    void reportMemoryShortage();

    void setProgress(int position);
    // The bar between two positions of a step, as the bytes of the file are worked through.
    void moveWithBytes(int from, int to, std::uint64_t done, std::uint64_t total);

    const TabContext m_context;
    QLineEdit* const m_pathBox;
    QLineEdit* const m_password;
    QLineEdit* const m_confirmation;
    QLabel* const m_status;
    QLabel* const m_sizeLabel;
    QProgressBar* const m_progress;
    const OperationReport m_report;
};

} // namespace corvane
