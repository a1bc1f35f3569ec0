/*
 * Adds up the nonzero skip counts while joining their reasons in the given order, then builds the
 * line around the done count.
 */
#include "common/run_summary.h"

namespace corvane {

std::string runSummaryText(bool encrypting, std::size_t done, std::span<const SkipCount> skips)
{
    std::size_t skipped = 0;
    std::string reasons;
    for (const SkipCount& skip : skips) {
        if (skip.count > 0) {
            skipped += skip.count;
            if (!reasons.empty())
                reasons += "，";
            reasons += skip.reason + "：" + std::to_string(skip.count);
        }
    }
    std::string text = (encrypting ? "已加密" : "已解密") + std::to_string(done) + "个文件";
    // Skips of 1 and 1 show a total of 2, followed by both reasons.
    if (skipped > 0)
        text += "，跳过" + std::to_string(skipped) + "个（" + reasons + "）";
    return text + "。";
}

} // namespace corvane
