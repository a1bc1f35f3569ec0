/*
 * Turns how an operation ended into text on a tab's status line, a message box over its window, or
 * both. The texts come from the shared outcome tables. chooseTarget fills the tab's shared save
 * dialog with the input name, and report later resets that name after a failed write. report
 * chooses by outcome which of the two places speaks.
 */
#include "platform/operation_report.h"

#include <QLabel>

#include "platform/busy_guard.h"
#include "platform/qt_paths.h"

namespace corvane {

QString messageAboutFile(const std::string& text, const QString& path)
{
    // Example: a text T and a path P give T, a full-width colon, a line break, then P.
    return QString::fromStdString(text) + QStringLiteral("：\n") + path;
}

OperationReport::OperationReport(const TabContext& context, QLabel* status, QWidget* hint)
    : m_context(context)
    , m_status(status)
    , m_hint(hint)
{
}

void OperationReport::tell(const QString& message) const
{
    m_context.desktop.showMessage(&m_context.window, message);
}

void OperationReport::askUser(const QString& status) const
{
    m_hint->show();
    m_status->setText(status);
}

void OperationReport::reportMemoryShortage() const
{
    m_status->setText(kOutOfMemoryText);
    tell(kOutOfMemoryText);
}

std::optional<std::filesystem::path> OperationReport::chooseTarget(const QString& input) const
{
    CommonFileDialog& dialog = m_context.fileDialog;
    // These settings stay on the shared dialog object, so the next dialog the tab shows starts
    // from them.
    dialog.kind = CommonFileDialog::Kind::Save;
    dialog.fileName = input;
    if (!m_context.desktop.showFileDialog(&m_context.window, dialog))
        return std::nullopt;
    keepPainting(); // the window under the closed dialog, before the work goes on
    return toFsPath(dialog.fileName);
}

void OperationReport::report(const OperationResult& result, const QString& input,
                             OutcomeSubject subject, ReadPurpose purpose) const
{
    switch (result.outcome) {
    case Outcome::ReadFailed:
        // A read failure names the input file, and its wording depends on what the read was for.
        tell(messageAboutFile(readFailureText(result.read, purpose), input));
        return;
    case Outcome::BadKey:
        // Told on the status line only: the key box is right above it.
        m_status->setText(QString::fromStdString(outcomeText(result.outcome, subject)));
        return;
    case Outcome::Damaged: {
        // Never a wrong result: the "completed" text shown so far gives way to the failure.
        const QString text = QString::fromStdString(outcomeText(result.outcome, subject));
        m_status->setText(text);
        tell(text);
        return;
    }
    case Outcome::WriteFailed: {
        // When the result carries no target, the name last chosen in the save dialog is named
        // instead.
        const QString target =
            result.target.empty() ? m_context.fileDialog.fileName : fromFsPath(result.target);
        const std::string text = writeFailureText(result.write, result.targetExisted);
        // The status line gets a full stop, while the message box gets the bare text followed by
        // the file.
        m_status->setText(QString::fromStdString(text) + QStringLiteral("。"));
        m_context.fileDialog.fileName = input; // nothing was saved: the input stays current
        tell(messageAboutFile(text, target));
        return;
    }
    case Outcome::WrongPassword:
    case Outcome::NotOurs:
    case Outcome::OtherKind:
    case Outcome::AlreadyEncrypted:
        tell(QString::fromStdString(outcomeText(result.outcome, subject)));
        return;
    // These outcomes leave the status line and the hint as they are.
    case Outcome::Done:
    case Outcome::Cancelled:
    case Outcome::BadPassword:
    case Outcome::PartlyDone:
        return;
    }
}

} // namespace corvane
