#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QString>

#include "common/outcome.h"
#include "operations/file_operations.h"
#include "platform/tab_context.h"

class QLabel;

namespace corvane {

// How a window names a file in a message: the outcome's text, then the file on a line of its
// own.
QString messageAboutFile(const std::string& text, const QString& path);

// What the file and the mail tab do alike around one operation on their current file: the
// save dialog that proposes the file, the status line with its hint arrow, message boxes, and
// what they tell once the operation has ended other than done. The texts come from the one
// table of outcomes (common/outcome.h), which the command line prints as well.
class OperationReport
{
public:
    // status: the tab's status line; hint: the arrow that points the user to the boxes.
    OperationReport(const TabContext& context, QLabel* status, QWidget* hint);

    // A message box over the window.
    void tell(const QString& message) const;
    // The user has to act: the hint arrow shows and the status line says what to do.
    void askUser(const QString& status) const;
    void reportMemoryShortage() const;

    // The save dialog, proposing the input file; nullopt when it is cancelled.
    std::optional<std::filesystem::path> chooseTarget(const QString& input) const;

    // Tells how an operation on input ended when it did not end done: a message box, and the
    // status line where the outcome replaces a "completed" text already shown. After a failed
    // write the input is the current file again. Done, Cancelled and BadPassword tell nothing
    // (the tab has said why it stopped).
    void report(const OperationResult& result, const QString& input, OutcomeSubject subject,
                ReadPurpose purpose) const;

private:
    const TabContext m_context;
    QLabel* const m_status;
    QWidget* const m_hint;
};

} // namespace corvane
