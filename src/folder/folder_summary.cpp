#include "folder/folder_summary.h"

#include <iterator>
#include <vector>

#include "common/run_summary.h"

namespace corvane {

namespace {

// The order in which the summary lists the reasons.
constexpr FileOutcome kSkipOrder[] = {
    FileOutcome::AlreadyEncrypted, FileOutcome::NotEncrypted,   FileOutcome::NotThisMode,
    FileOutcome::WrongPassword,    FileOutcome::Damaged,        FileOutcome::TooLarge,
    FileOutcome::Unreadable,       FileOutcome::NotRegularFile, FileOutcome::ChangedDuringRun,
    FileOutcome::WriteFailed,      FileOutcome::NoSpace,        FileOutcome::NoMemory,
};
static_assert(std::size(kSkipOrder) == kFileOutcomeCount - 1);

} // namespace

std::string fileOutcomeText(FileOutcome outcome, FolderDirection direction)
{
    switch (outcome) {
    case FileOutcome::Done:
        break;
    case FileOutcome::AlreadyEncrypted:
        return "已是加密文件";
    case FileOutcome::NotEncrypted:
        return "不是加密文件";
    case FileOutcome::NotThisMode:
        return "不是本模式加密的文件";
    case FileOutcome::WrongPassword:
        return "密码不符";
    case FileOutcome::Damaged:
        return "文件已损坏";
    case FileOutcome::TooLarge:
        // Only standard mode has size limits.
        return "大于" +
               std::to_string(direction == FolderDirection::Encrypt ? kStandardEncryptLimitMb
                                                                    : kStandardDecryptLimitMb) +
               "M";
    case FileOutcome::Unreadable:
        return "无法读取";
    case FileOutcome::NotRegularFile:
        return "不是普通文件";
    case FileOutcome::WriteFailed:
        return "无法写入";
    case FileOutcome::NoMemory:
        return "内存不足";
    case FileOutcome::ChangedDuringRun:
        return "处理中被改动";
    case FileOutcome::NoSpace:
        return "磁盘空间不足";
    }
    return {};
}

Outcome folderRunOutcome(const OutcomeTally& tally)
{
    const auto outcomeOf = [](FileOutcome outcome) {
        switch (outcome) {
        case FileOutcome::Done:
            return Outcome::Done;
        case FileOutcome::WrongPassword:
            return Outcome::WrongPassword;
        case FileOutcome::AlreadyEncrypted:
            return Outcome::AlreadyEncrypted;
        case FileOutcome::NotEncrypted:
            return Outcome::NotOurs;
        case FileOutcome::NotThisMode:
            return Outcome::OtherKind;
        case FileOutcome::Damaged:
            return Outcome::Damaged;
        case FileOutcome::TooLarge:
        case FileOutcome::Unreadable:
        case FileOutcome::NotRegularFile:
        case FileOutcome::NoMemory:
            return Outcome::ReadFailed;
        case FileOutcome::WriteFailed:
        case FileOutcome::NoSpace:
            break;
        }
        return Outcome::WriteFailed;
    };
    std::vector<OutcomeCount> counts;
    for (std::size_t i = 0; i < kFileOutcomeCount; ++i) {
        const auto outcome = static_cast<FileOutcome>(i);
        counts.push_back({outcomeOf(outcome), tally.count(outcome)});
    }
    return runOutcome(counts);
}

std::string folderSummaryText(FolderDirection direction, const OutcomeTally& tally)
{
    std::vector<SkipCount> skips;
    for (const FileOutcome outcome : kSkipOrder)
        skips.push_back({fileOutcomeText(outcome, direction), tally.count(outcome)});
    return runSummaryText(direction == FolderDirection::Encrypt, tally.done(), skips);
}

std::string runFailureText(RunStatus status)
{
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
