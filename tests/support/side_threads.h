#pragma once

#include <cstddef>
#include <optional>

#include "common/test_seams.h"

namespace corvane::test {

// While it lives, at most `allowed` more threads start beside the caller (none: all such work
// falls back to the caller's thread, as on a system out of threads); then the limit is lifted.
class SideThreadLimit
{
public:
    explicit SideThreadLimit(std::optional<std::size_t> allowed)
    {
        limitSideThreadsForTesting(allowed);
    }
    ~SideThreadLimit() { limitSideThreadsForTesting(std::nullopt); }
    SideThreadLimit(const SideThreadLimit&) = delete;
    SideThreadLimit& operator=(const SideThreadLimit&) = delete;
};

} // namespace corvane::test
