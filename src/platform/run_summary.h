#pragma once

#include <cstddef>
#include <span>

#include <QString>

namespace corvane {

// How many files of a run were skipped for one reason, in the words of the summary line.
struct SkipCount
{
    QString reason;
    std::size_t count = 0;
};

// The summary line of a folder or batch run, worded alike in both programs:
// "已加密3个文件，跳过2个（已是加密文件：1，密码不符：1）。", or "已加密3个文件。" when none was
// skipped. Reasons with a count of 0 are left out.
QString runSummaryText(bool encrypting, std::size_t done, std::span<const SkipCount> skips);

} // namespace corvane
