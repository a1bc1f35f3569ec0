/*
 * Turns the statuses of reads, frame readers and writes into one file's outcome, folds a finished
 * run's tally into one outcome for the whole run, and builds the reason words and closing line
 * that the front ends share. The mappers are used file by file as a run goes on, while
 * outcomeOfRun and runSummaryText read the tally once the run is over.
 */
#include "runs/run_outcome.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

// Missing and Unreadable both end as Unreadable, and so does any status the switch does not name,
// since control then falls past it.
FileOutcome outcomeOfRead(ReadStatus status)
{
    switch (status) {
    case ReadStatus::Ok:
        return FileOutcome::Done;
    case ReadStatus::TooLarge:
        return FileOutcome::TooLarge;
    case ReadStatus::NotRegularFile:
        return FileOutcome::NotRegularFile;
    case ReadStatus::NoMemory:
        return FileOutcome::NoMemory;
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        break;
    }
    return FileOutcome::Unreadable;
}

// Damaged and any unnamed status end as Damaged, so a status the switch does not know is never
// counted as Done.
FileOutcome fileOutcomeOf(FrameStatus status)
{
    switch (status) {
    case FrameStatus::Opened:
        return FileOutcome::Done;
    case FrameStatus::NotEncrypted:
        return FileOutcome::NotEncrypted;
    case FrameStatus::OtherMode:
        return FileOutcome::NotThisMode;
    case FrameStatus::WrongPassword:
        return FileOutcome::WrongPassword;
    case FrameStatus::Damaged:
        break;
    }
    return FileOutcome::Damaged;
}

FileOutcome outcomeOfWrite(const WriteResult& result)
{
    switch (result.status) {
    case WriteStatus::Ok:
        return FileOutcome::Done;
    case WriteStatus::TargetNotRegular:
    case WriteStatus::UntrustedLink:
        return FileOutcome::NotRegularFile;
    case WriteStatus::TargetChanged:
        return FileOutcome::ChangedDuringRun;
    case WriteStatus::Failed:
        break;
    }
    // A Failed write, or an unnamed status, is split by its error code: isNoSpaceError gives
    // NoSpace, anything else gives WriteFailed.
    return isNoSpaceError(result.error) ? FileOutcome::NoSpace : FileOutcome::WriteFailed;
}

// Sums every count and takes away Done: counts of Done 3, WrongPassword 1 and Damaged 1 give 2.
std::size_t OutcomeTally::skipped() const
{
    std::size_t total = 0;
    for (const std::size_t n : m_counts) {
        total += n;
    }
    return total - done();
}

Outcome outcomeOfRun(const RunResult& result)
{
    // A run that never took its listing ends as ReadFailed, whatever the tally holds.
    if (result.status != RunStatus::Ran) {
        return Outcome::ReadFailed;
    }
    // Folds the file outcomes into the coarser outcomes of the command line:
    // LargerThanAnyEncrypted counts as Damaged, NoMemory as a read failure, and ChangedDuringRun
    // and NoSpace as write failures.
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
        case FileOutcome::LargerThanAnyEncrypted:
            return Outcome::Damaged;
        case FileOutcome::TooLarge:
        case FileOutcome::Unreadable:
        case FileOutcome::NotRegularFile:
        case FileOutcome::NoMemory:
            return Outcome::ReadFailed;
        case FileOutcome::WriteFailed:
        case FileOutcome::NoSpace:
        case FileOutcome::ChangedDuringRun:
            break;
        }
        return Outcome::WriteFailed;
    };
    std::vector<OutcomeCount> counts;
    // One entry per FileOutcome, zero counts included, since the cast assumes the enum's values
    // run from 0 to kFileOutcomeCount - 1.
    for (std::size_t i = 0; i < kFileOutcomeCount; ++i) {
        const auto outcome = static_cast<FileOutcome>(i);
        counts.push_back({outcomeOf(outcome), result.tally.count(outcome)});
    }
    return runOutcome(counts);
}

std::string sharedSkipText(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::AlreadyEncrypted:
        return "已是加密文件";
    case FileOutcome::NotEncrypted:
        return "不是加密文件";
    case FileOutcome::WrongPassword:
        return "密码不符";
    case FileOutcome::Damaged:
        return "文件已损坏";
    case FileOutcome::Unreadable:
        return "无法读取";
    case FileOutcome::WriteFailed:
        return "无法写入";
    case FileOutcome::NoMemory:
        return "内存不足";
    case FileOutcome::ChangedDuringRun:
        return "处理中被改动";
    case FileOutcome::NoSpace:
        return "磁盘空间不足";
    case FileOutcome::LargerThanAnyEncrypted:
        return "超过加密文件的最大长度";
    case FileOutcome::Done:
    case FileOutcome::TooLarge:
    case FileOutcome::NotThisMode:
    case FileOutcome::NotRegularFile:
        break;
    }
    // Outcomes that each front end words its own way get empty text here.
    return {};
}

std::string runSummaryText(bool encrypting, const OutcomeTally& tally,
                           std::span<const FileOutcome> order,
                           const std::function<std::string(FileOutcome)>& textOf)
{
    std::vector<std::pair<std::string, std::size_t>> reasons; // words, count
    std::size_t skipped = 0;
    // Only outcomes in `order` are counted as skipped or named, so a tallied outcome missing from
    // `order` drops out of the summary.
    for (const FileOutcome outcome : order) {
        const std::size_t count = tally.count(outcome);
        if (count == 0)
            continue;
        skipped += count;
        std::string text = textOf(outcome);
        const auto same = std::find_if(reasons.begin(), reasons.end(),
                                       [&](const auto& reason) { return reason.first == text; });
        // Reasons with equal words share the first one's entry: if textOf gives Unreadable (2) and
        // NotRegularFile (1) the same words, one reason shows 3.
        if (same != reasons.end())
            same->second += count;
        else
            reasons.emplace_back(std::move(text), count);
    }
    std::string text = (encrypting ? "已加密" : "已解密") + std::to_string(tally.done()) + "个文件";
    // The bracketed list of reasons is added only when some outcome in `order` has a count above
    // 0.
    if (skipped > 0) {
        text += "，跳过" + std::to_string(skipped) + "个（";
        for (std::size_t i = 0; i < reasons.size(); ++i) {
            if (i > 0)
                text += "，";
            text += reasons[i].first + "：" + std::to_string(reasons[i].second);
        }
        text += "）";
    }
    return text + "。";
}

} // namespace corvane
