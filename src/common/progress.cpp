/*
 * Guards the progress callback and maps bytes done onto a position.
 */
#include "common/progress.h"

#include <algorithm>

namespace corvane {

void reportProgress(const FileProgress& progress, int position)
{
    if (progress && position >= 0) {
        progress(position);
    }
}

int StepBytes::position() const
{
    if (total == 0 || done >= total) {
        return to;
    }
    // 50 of 200 bytes between 20 and 60 gives 20 + 0.25 × 40 = 30.
    const double share = static_cast<double>(done) / static_cast<double>(total);
    return from + static_cast<int>(share * std::max(to - from, 0));
}

} // namespace corvane
