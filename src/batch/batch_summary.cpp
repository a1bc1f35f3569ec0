#include "batch/batch_summary.h"

#include <vector>

#include "common/run_summary.h"

namespace corvane {

std::string batchSkipText(BatchSkip reason, bool encrypting)
{
    switch (reason) {
    case BatchSkip::TooLarge:
        return "大于" +
               std::to_string(encrypting ? kBatchEncryptLimitMegabytes
                                         : kBatchDecryptLimitMegabytes) +
               "M";
    case BatchSkip::LargerThanAnyBatchFile:
        return "超过加密文件的最大长度";
    case BatchSkip::AlreadyEncrypted:
        return "已是加密文件";
    case BatchSkip::NotBatchFile:
        return "不是加密文件";
    case BatchSkip::WrongPassword:
        return "密码不符";
    case BatchSkip::Damaged:
        return "文件已损坏";
    case BatchSkip::Unreadable:
        return "无法读取";
    case BatchSkip::TargetNotRegular:
        return "目标不是普通文件";
    case BatchSkip::WriteFailed:
        return "无法写入";
    case BatchSkip::NoMemory:
        return "内存不足";
    case BatchSkip::ChangedDuringRun:
        return "处理中被改动";
    case BatchSkip::NoSpace:
        return "磁盘空间不足";
    }
    return {};
}

Outcome batchRunOutcome(const BatchSummary& summary)
{
    if (summary.listing != ListingStatus::Ok)
        return Outcome::ReadFailed;
    const auto outcomeOf = [](BatchSkip reason) {
        switch (reason) {
        case BatchSkip::WrongPassword:
            return Outcome::WrongPassword;
        case BatchSkip::AlreadyEncrypted:
            return Outcome::AlreadyEncrypted;
        case BatchSkip::NotBatchFile:
            return Outcome::NotOurs;
        case BatchSkip::Damaged:
        case BatchSkip::LargerThanAnyBatchFile:
            return Outcome::Damaged;
        case BatchSkip::TooLarge:
        case BatchSkip::Unreadable:
        case BatchSkip::NoMemory:
            return Outcome::ReadFailed;
        case BatchSkip::TargetNotRegular:
        case BatchSkip::WriteFailed:
        case BatchSkip::NoSpace:
            break;
        }
        return Outcome::WriteFailed;
    };
    std::vector<OutcomeCount> counts{{Outcome::Done, summary.done}};
    for (std::size_t i = 0; i < kBatchSkipKinds; ++i) {
        const auto reason = static_cast<BatchSkip>(i);
        counts.push_back({outcomeOf(reason), summary.skippedFor(reason)});
    }
    return runOutcome(counts);
}

std::string batchSummaryText(const BatchSummary& summary, bool encrypting)
{
    if (summary.listing != ListingStatus::Ok)
        return "无法读取文件夹，没有处理任何文件。";
    std::vector<SkipCount> skips;
    for (std::size_t i = 0; i < kBatchSkipKinds; ++i) {
        const auto reason = static_cast<BatchSkip>(i);
        skips.push_back({batchSkipText(reason, encrypting), summary.skippedFor(reason)});
    }
    return runSummaryText(encrypting, summary.done, skips);
}

} // namespace corvane
