#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "folder/folder_listing.h"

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

// The frame of every folder and batch run, whatever it does to each file: stale temporary
// files of an interrupted run are cleared from both folders, `from` is listed once, and each
// listed file is opened once (never through a symlink) and handed to
// stage(source, name) -> std::optional<Outcome> (nullopt: its output is staged in `writer`,
// which writes into `to`). A file whose buffers cannot be had ends as `noMemory`: outputs are
// renamed into place only when complete, so it and its target are as they were. listed(names)
// comes once the listing is taken (not when it fails; the names stay valid until the run
// returns), started(index, name) before each file, finished(index, outcome) as runInGroups
// says. Returns the listing.
template <class Outcome, class Listed, class Started, class Stage, class OutcomeOfWrite,
          class Finished>
FolderListing runListedFiles(const std::filesystem::path& from, const std::filesystem::path& to,
                             std::size_t groupFiles, const Outcome& noMemory, Listed&& listed,
                             Started&& started, Stage&& stage, OutcomeOfWrite&& outcomeOfWrite,
                             Finished&& finished)
{
    removeStaleTemporaryFiles(from);
    removeStaleTemporaryFiles(to);
    FolderListing listing = listFolderFiles(from);
    if (listing.status != ListingStatus::Ok) {
        return listing;
    }
    listed(std::as_const(listing.names));
    FileGroupWriter writer(to);
    runInGroups<Outcome>(
        listing.names.size(), writer, groupFiles,
        [&](std::size_t index) -> std::optional<Outcome> {
            const std::filesystem::path& name = listing.names[index];
            started(index, name);
            try {
                const OpenedFile source = openRegularFile(from / name);
                return stage(source, writer, name);
            } catch (const std::bad_alloc&) {
                return noMemory;
            }
        },
        outcomeOfWrite, finished);
    return listing;
}

// One file on its own, as a run treats it: opened, staged by stage(source, writer, name) into
// the writer of the target's folder and committed at once.
template <class Outcome, class Stage, class OutcomeOfWrite>
Outcome treatFileAlone(const std::filesystem::path& source, const std::filesystem::path& target,
                       Stage&& stage, OutcomeOfWrite&& outcomeOfWrite)
{
    const OpenedFile opened = openRegularFile(source);
    FileGroupWriter writer(target.has_parent_path() ? target.parent_path()
                                                    : std::filesystem::path("."));
    if (std::optional<Outcome> skipped = stage(opened, writer, target.filename())) {
        return *skipped;
    }
    return outcomeOfWrite(writer.commit().front());
}

} // namespace corvane
