/*
 * Turns a batch run's result into its summary line. The tally's skip reasons are listed in a fixed
 * order, each in the batch wording, which falls back to the shared wording.
 */
#include "batch/batch_summary.h"

#include <iterator>

#include "format/standard_image.h"

namespace corvane {

namespace {

// The order in which the summary lists the reasons.
constexpr FileOutcome kSkipOrder[] = {
    FileOutcome::TooLarge,    FileOutcome::AlreadyEncrypted,       FileOutcome::NotEncrypted,
    FileOutcome::NotThisMode, FileOutcome::WrongPassword,          FileOutcome::Damaged,
    FileOutcome::Unreadable,  FileOutcome::NotRegularFile,         FileOutcome::WriteFailed,
    FileOutcome::NoMemory,    FileOutcome::LargerThanAnyEncrypted, FileOutcome::ChangedDuringRun,
    FileOutcome::NoSpace,
};
// Checks only the count, so a new FileOutcome stops the build until it is placed in this order.
static_assert(std::size(kSkipOrder) == kFileOutcomeCount - 1);

} // namespace

std::string batchSkipText(FileOutcome outcome, bool encrypting)
{
    switch (outcome) {
    case FileOutcome::TooLarge:
        // The limit depends on the direction: encryption and decryption each have their own.
        return "大于" +
               std::to_string(encrypting ? kBatchEncryptLimitMegabytes
                                         : kBatchDecryptLimitMegabytes) +
               "M";
    // A file of the other mode is called simply not encrypted here.
    case FileOutcome::NotThisMode: // vanfold names no modes: to it, simply not encrypted
        return sharedSkipText(FileOutcome::NotEncrypted);
    case FileOutcome::NotRegularFile:
        return "目标不是普通文件";
    default:
        return sharedSkipText(outcome);
    }
}

std::string batchSummaryText(const RunResult& result, bool encrypting)
{
    // A folder that could not be read gives a fixed line, and the tally is not shown.
    if (result.status == RunStatus::InputNotFolder || result.status == RunStatus::InputUnreadable)
        return "无法读取文件夹，没有处理任何文件。";
    return runSummaryText(encrypting, result.tally, kSkipOrder, [encrypting](FileOutcome outcome) {
        return batchSkipText(outcome, encrypting);
    });
}

} // namespace corvane
