#pragma once

#include <QObject>

#include "mailkeys/mailkeys_ui.h"
#include "platform/operation_report.h"
#include "platform/tab_context.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollBar;

namespace corvane {

class MailPage;

// The key-record viewer on the mail tab: shows the plain record, or the encoded record once
// its PIN panel has unlocked it, in a text box that slides inside a fixed frame under its own
// scroll bar; and opens the old record file in the shell. It reads the records of the current
// directory at the window's start, as the key tab writes them.
class RecordViewer final : public QObject
{
    Q_OBJECT

public:
    RecordViewer(const TabContext& context, const MailPage& page, QObject* parent);

private slots:
    void showEncodedRecord();
    void unlockEncodedRecord();
    void closePinPanel();
    void openRecordFile();
    void showPlainRecords();
    void fitViewerToContent();
    void scrollViewer(int position);

private:
    TabContext m_context;
    QLabel* m_status;
    QWidget* m_hint;
    const OperationReport m_report;
    QWidget* m_pinPanel;
    QLineEdit* m_pinBox;
    QWidget* m_viewer;
    QPlainTextEdit* m_viewerText;
    QScrollBar* m_viewerScroll;
    const RecordPath m_encodedRecord;
    const RecordPath m_plainRecord;
};

} // namespace corvane
