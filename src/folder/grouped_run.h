#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/file_io.h"

namespace corvane {

// A group is committed once it holds this many bytes, whatever its number of files.
inline constexpr std::uint64_t kCommitGroupBytes = std::uint64_t{64} << 20;

// Treats `count` files in order. treat(index) either stages the file's output in `writer`
// (returns nullopt) or returns why the file was skipped (nothing staged). Staged outputs are
// committed together once groupFiles files or kCommitGroupBytes bytes are staged, and at the
// end, so a run pays for durability once per group instead of once per file. finished(index,
// outcome) hears every file in order, a staged one as soon as it is renamed into place, so a
// file is never reported done before it is.
template <class Outcome, class Treat, class OutcomeOfWrite, class Finished>
void runInGroups(std::size_t count, FileGroupWriter& writer, std::size_t groupFiles, Treat&& treat,
                 OutcomeOfWrite&& outcomeOfWrite, Finished&& finished)
{
    struct Waiting
    {
        std::size_t index;
        std::optional<Outcome> skipped; // nullopt: staged, waiting for its commit
    };
    std::vector<Waiting> waiting;
    const auto commit = [&] {
        std::size_t next = 0;
        writer.commit([&](std::size_t, const WriteResult& written) {
            for (; waiting[next].skipped; ++next) {
                finished(waiting[next].index, *waiting[next].skipped);
            }
            finished(waiting[next].index, outcomeOfWrite(written));
            ++next;
        });
        for (; next < waiting.size(); ++next) {
            finished(waiting[next].index, *waiting[next].skipped);
        }
        waiting.clear();
    };
    for (std::size_t index = 0; index < count; ++index) {
        std::optional<Outcome> skipped = treat(index);
        if (!skipped || !waiting.empty()) {
            waiting.push_back({index, skipped}); // keeps the order of the reports
        } else {
            finished(index, *skipped);
        }
        if (writer.stagedFiles() >= std::max<std::size_t>(groupFiles, 1) ||
            writer.stagedBytes() >= kCommitGroupBytes) {
            commit();
        }
    }
    commit();
}

} // namespace corvane
