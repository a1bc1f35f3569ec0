#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// How many files of a run were skipped for one reason, in the words of the summary line.
struct SkipCount
{
    std::string reason; // UTF-8
    std::size_t count = 0;
};

// The summary line of a folder or batch run (UTF-8), worded alike in both programs and the
// command line: "已加密3个文件，跳过2个（已是加密文件：1，密码不符：1）。", or "已加密3个文件。"
// when none was skipped. Reasons with a count of 0 are left out.
std::string runSummaryText(bool encrypting, std::size_t done, std::span<const SkipCount> skips);

} // namespace corvane
