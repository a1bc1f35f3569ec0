#pragma once

#include <cstdint>

#include <QObject>

#include "platform/operation_report.h"
#include "platform/tab_context.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;

namespace corvane {

class MailPage;

// The mail tab: encrypts the current file with a receiver's public key and decrypts it with the
// private password the key was made from. The key records it shows have a viewer of their own
// (RecordViewer), which the tab creates.
class MailTab final : public QObject
{
    Q_OBJECT

public:
    MailTab(const TabContext& context, const MailPage& page, QObject* parent);

signals:
    // The current file was encrypted and its result saved: the tab's path box is cleared,
    // and every other box naming the file should be too.
    void currentFileDone();

private slots:
    void chooseEncryption();
    void chooseDecryption();
    void encrypt();
    void decrypt();

private:
    void encryptCurrentFile();
    void decryptCurrentFile();
    void reportMemoryShortage();
    void setProgress(int position);
    // The bar between two positions of a step, as the bytes of the file are worked through.
    void moveWithBytes(int from, int to, std::uint64_t done, std::uint64_t total);

    TabContext m_context;
    QLineEdit* m_pathBox;
    QRadioButton* m_encryptChoice;
    QRadioButton* m_decryptChoice;
    QLineEdit* m_publicKeyBox;
    QLineEdit* m_passwordBox;
    QProgressBar* m_progress;
    QLabel* m_sizeLabel;
    QLabel* m_status;
    const OperationReport m_report;
};

} // namespace corvane
