/*
 * Turns the results of a folder run into the UTF-8 texts the user reads: the name of each reason a
 * file was skipped, the closing summary, and why a run did not start. The summary is built by
 * runSummaryText from kSkipOrder and from fileOutcomeText, which names the reasons that belong to
 * folders and passes the rest to sharedSkipText.
 */
#include "folder/folder_summary.h"

#include <iterator>

#include "format/standard_image.h"

namespace corvane {

namespace {

// The order in which the summary lists the reasons.
constexpr FileOutcome kSkipOrder[] = {
    FileOutcome::AlreadyEncrypted,
    FileOutcome::NotEncrypted,
    FileOutcome::NotThisMode,
    FileOutcome::WrongPassword,
    FileOutcome::Damaged,
    FileOutcome::TooLarge,
    FileOutcome::Unreadable,
    FileOutcome::NotRegularFile,
    FileOutcome::ChangedDuringRun,
    FileOutcome::WriteFailed,
    FileOutcome::NoSpace,
    FileOutcome::NoMemory,
    FileOutcome::LargerThanAnyEncrypted,
};
// This count check stops the build when a FileOutcome is added but not placed in kSkipOrder. Done
// is the one outcome left out.
static_assert(std::size(kSkipOrder) == kFileOutcomeCount - 1);

} // namespace

std::string fileOutcomeText(FileOutcome outcome, FolderDirection direction)
{
    switch (outcome) {
    // The number shown depends on direction. An encrypt run names kStandardEncryptLimitMb and a
    // decrypt run names kStandardDecryptLimitMb, so the text reads "大于<limit>M".
    case FileOutcome::TooLarge:
        // Only standard mode has size limits.
        return "大于" +
               std::to_string(direction == FolderDirection::Encrypt ? kStandardEncryptLimitMb
                                                                    : kStandardDecryptLimitMb) +
               "M";
    case FileOutcome::NotThisMode:
        return "不是本模式加密的文件";
    case FileOutcome::NotRegularFile:
        return "不是普通文件";
    default:
        return sharedSkipText(outcome);
    }
}

std::string folderSummaryText(FolderDirection direction, const OutcomeTally& tally)
{
    // The lambda captures the direction so that a TooLarge line in the summary shows the same
    // limit as the run that produced it.
    return runSummaryText(
        direction == FolderDirection::Encrypt, tally, kSkipOrder,
        [direction](FileOutcome outcome) { return fileOutcomeText(outcome, direction); });
}

std::string runFailureText(RunStatus status)
{
    // With no default case, a RunStatus value added later is flagged by switch-coverage warnings,
    // and until it is handled it falls through to the empty return.
    switch (status) {
    case RunStatus::InputNotFolder:
        return "输入文件夹不存在";
    case RunStatus::InputUnreadable:
        return "无法读取输入文件夹";
    case RunStatus::OutputNotFolder:
        return "输出文件夹不存在";
    case RunStatus::OutputNotCreated:
        return "无法新建输出文件夹";
    case RunStatus::Ran:
        break;
    }
    return {};
}

} // namespace corvane
