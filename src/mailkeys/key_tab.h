#pragma once

#include <QObject>

#include "common/secret_bytes.h"
#include "mailkeys/mailkeys_ui.h"
#include "platform/tab_context.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace corvane {

class KeyPage;

// The key tab: derives a public key from a private password, copies it to the clipboard and
// keeps key records (the PIN-locked one and the plain list) in the current directory.
class KeyTab final : public QObject
{
    Q_OBJECT

public:
    KeyTab(const TabContext& context, const KeyPage& page, QObject* parent);

private slots:
    void generate();
    void copy();
    void startEncodedSave();
    void saveEncodedRecord();
    void savePlainRecord();
    void openEncodedRecord();
    void openPlainRecord();
    void closePinPanel();

private:
    void tell(const QString& text);
    // The GBK bytes of the two boxes; nullopt (after telling the user) when one holds a
    // character GBK cannot store.
    std::optional<std::pair<SecretBytes, SecretBytes>> boxContents();

    TabContext m_context;
    QLineEdit* m_passwordBox;
    QPlainTextEdit* m_publicKeyBox;
    QLabel* m_status;
    QWidget* m_hint;
    QWidget* m_pinPanel;
    QLineEdit* m_pinBox;
    QWidget* m_openEncodedButton;
    QWidget* m_openPlainButton;
    const RecordPath m_encodedRecord;
    const RecordPath m_plainRecord;
};

} // namespace corvane
