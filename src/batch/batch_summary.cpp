#include "batch/batch_summary.h"

#include <iterator>

#include "batch/batch_crypt.h"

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
static_assert(std::size(kSkipOrder) == kFileOutcomeCount - 1);

} // namespace

std::string batchSkipText(FileOutcome outcome, bool encrypting)
{
    switch (outcome) {
    case FileOutcome::Done:
        break;
    case FileOutcome::TooLarge:
        return "大于" +
               std::to_string(encrypting ? kBatchEncryptLimitMegabytes
                                         : kBatchDecryptLimitMegabytes) +
               "M";
    case FileOutcome::LargerThanAnyEncrypted:
        return "超过加密文件的最大长度";
    case FileOutcome::AlreadyEncrypted:
        return "已是加密文件";
    case FileOutcome::NotEncrypted:
    case FileOutcome::NotThisMode:
        return "不是加密文件";
    case FileOutcome::WrongPassword:
        return "密码不符";
    case FileOutcome::Damaged:
        return "文件已损坏";
    case FileOutcome::Unreadable:
        return "无法读取";
    case FileOutcome::NotRegularFile:
        return "目标不是普通文件";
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

std::string batchSummaryText(const RunResult& result, bool encrypting)
{
    if (result.status == RunStatus::InputNotFolder || result.status == RunStatus::InputUnreadable)
        return "无法读取文件夹，没有处理任何文件。";
    return runSummaryText(encrypting, result.tally, kSkipOrder, [encrypting](FileOutcome outcome) {
        return batchSkipText(outcome, encrypting);
    });
}

} // namespace corvane
