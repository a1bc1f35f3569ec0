#include "mailkeys/record_viewer.h"

#include <algorithm>
#include <optional>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "common/file_read.h"
#include "format/text_codecs.h"
#include "mailkeys/key_records.h"
#include "mailkeys/mail_page.h"
#include "platform/busy_guard.h"
#include "platform/click_label.h"
#include "platform/gbk_text.h"
#include "ui_mail_page.h"

namespace corvane {

namespace {

// The viewer frame shows this much of its text box at a time; the box is never shorter.
constexpr int kViewerVisibleHeight = 404;
constexpr int kUnlockedViewerHeight = 500;

} // namespace

RecordViewer::RecordViewer(const TabContext& context, const MailPage& page, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_status(page.ui->标签信息框2)
    , m_hint(page.ui->图片框提示2)
    , m_report(context, page.ui->标签信息框2, page.ui->图片框提示2)
    , m_pinPanel(page.ui->外形框11)
    , m_pinBox(page.ui->私钥编辑框11)
    , m_viewer(page.ui->外形框1内容显示)
    , m_viewerText(page.ui->内容显示框)
    , m_viewerScroll(page.ui->纵向滚动条1)
    , m_encodedRecord(RecordPath::inCurrentDirectory(ENCODED_RECORD_FILE_NAME))
    , m_plainRecord(RecordPath::inCurrentDirectory(PLAIN_RECORD_FILE_NAME))
{
    connect(page.ui->查看密文公钥, &QPushButton::clicked, this, &RecordViewer::showEncodedRecord);
    connect(page.ui->超级按钮1, &QPushButton::clicked, this, &RecordViewer::unlockEncodedRecord);
    connect(page.ui->查看密文公钥1, &QPushButton::clicked, this, &RecordViewer::showPlainRecords);
    connect(page.ui->X1, &ClickLabel::pressed, this, &RecordViewer::closePinPanel);
    // Enter in the PIN box presses 确定.
    connect(m_pinBox, &QLineEdit::returnPressed, page.ui->超级按钮1, &QPushButton::click);
    connect(page.ui->图片框5, &ClickLabel::pressed, this, &RecordViewer::openRecordFile);
    connect(m_viewerText, &QPlainTextEdit::textChanged, this, &RecordViewer::fitViewerToContent);
    connect(m_viewerScroll, &QScrollBar::valueChanged, this, &RecordViewer::scrollViewer);
}

void RecordViewer::showEncodedRecord()
{
    runHandler(m_context.busy, [this] {
        m_viewer->show();
        showPinPanel(m_pinPanel, m_pinBox);
        const FileContent file = readRecordFile(m_encodedRecord.path);
        if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing)
            m_report.tell(recordReadFailureText(file.status, m_encodedRecord.text));
        m_viewerText->setPlainText(textOfGbk(file.bytes));
    });
}

void RecordViewer::unlockEncodedRecord()
{
    runHandler(m_context.busy, [this] {
        m_viewer->show();
        m_hint->show();
        const FileContent file = readRecordFile(m_encodedRecord.path);
        if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing) {
            m_report.tell(recordReadFailureText(file.status, m_encodedRecord.text));
            return;
        }
        const ByteSet joined = joinRecordLines(file.bytes);
        if (m_pinBox->text().isEmpty()) {
            m_report.askUser(QStringLiteral("密码不能为空。"));
            return;
        }
        std::optional<ByteSet> record =
            shiftDecode(joined, pinValue(m_pinBox->text().toStdString()), 1);
        if (!record)
            showShiftParameterError(m_context.desktop, &m_context.window);
        // A wrong PIN decodes to meaningless text: shown leniently, with the hint below.
        m_viewerText->setPlainText(record ? textOfGbk(*record) : QString());
        if (record)
            wipe(*record);
        m_viewerText->resize(m_viewerText->width(), kUnlockedViewerHeight);
        m_status->setText(
            QStringLiteral("如果显示内容不正确，表示输入的私钥密码不正确或未保存过公钥。"));
    });
}

void RecordViewer::closePinPanel()
{
    runHandler(m_context.busy, [this] {
        m_pinPanel->hide();
        m_hint->hide();
    });
}

void RecordViewer::openRecordFile()
{
    runHandler(m_context.busy,
               [this] { m_context.desktop.openPath(QStringLiteral("公钥记录.txt")); });
}

void RecordViewer::showPlainRecords()
{
    runHandler(m_context.busy, [this] {
        m_pinPanel->hide();
        m_viewer->show();
        const FileContent file = readRecordFile(m_plainRecord.path);
        if (file.status != ReadStatus::Ok && file.status != ReadStatus::Missing)
            m_report.tell(recordReadFailureText(file.status, m_plainRecord.text));
        m_viewerText->setPlainText(textOfGbk(file.bytes));
    });
}

// The text box is as tall as its content is long in bytes and slides inside the fixed frame
// under the scroll bar. New content changes only its height: the scroll bar stays where the
// user left it (its range follows the text, so it never points past the end).
void RecordViewer::fitViewerToContent()
{
    const int length = gbkLength(m_viewerText->toPlainText());
    m_viewerText->resize(m_viewerText->width(), std::max(length, kViewerVisibleHeight));
    m_viewerScroll->setRange(0, length);
}

void RecordViewer::scrollViewer(int /*position*/)
{
    m_viewerScroll->setRange(0, gbkLength(m_viewerText->toPlainText()));
    m_viewerText->move(m_viewerText->x(), -m_viewerScroll->value());
}

} // namespace corvane
