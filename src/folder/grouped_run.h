#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/file_read.h"
#include "common/group_writer.h"
#include "common/temporary_files.h"
#include "common/unique_fd.h"
#include "common/write_result.h"
#include "folder/folder_listing.h"
#include "folder/run_pool.h"

namespace corvane {

// A group is committed once it holds this many bytes, whatever its number of files.
inline constexpr std::uint64_t kCommitGroupBytes = std::uint64_t{64} << 20;

// A file larger than this is worked on only once it is the run's current file, so that a run
// holds at most one large file in memory (whose layers use every core on their own) besides a
// few small ones.
inline constexpr std::uint64_t kSideBySideFileBytes = std::uint64_t{8} << 20;

// Whether two open folders are one.
inline bool sameOpenFolder(const UniqueFd& a, const UniqueFd& b)
{
    struct stat first = {};
    struct stat second = {};
    return ::fstat(a.get(), &first) == 0 && ::fstat(b.get(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The writer a stage hands its output to. In a run it is called from a worker: it waits there
// for the file's turn (every file listed before it taken in, a full group committed), so
// outputs reach the folder's writer one at a time and in the listing's order. Alone (a file
// treated on its own) it writes at once.
class OrderedWriter
{
public:
    explicit OrderedWriter(FileGroupWriter& writer)
        : m_writer(writer)
    {
    }
    OrderedWriter(FileGroupWriter& writer, RunTurns& turns, std::size_t index)
        : m_writer(writer)
        , m_turns(&turns)
        , m_index(index)
    {
    }

    // FileGroupWriter::stage, on the file's turn.
    template <class... Rest>
    WriteResult stage(const std::filesystem::path& name, std::span<const ByteView> parts,
                      Rest&&... rest) const
    {
        if (m_turns != nullptr && !m_turns->waitForTurn(m_index)) {
            return {WriteStatus::Failed, ECANCELED}; // the run stopped: nothing is written
        }
        return m_writer.stage(name, parts, std::forward<Rest>(rest)...);
    }

private:
    FileGroupWriter& m_writer;
    RunTurns* m_turns = nullptr;
    std::size_t m_index = 0;
};

// Treats `count` files in order. outcomeOf(index) gives the file's outcome once its work is
// done: nullopt when its output is staged in `writer`, else why it was skipped (nothing
// staged). Staged outputs are committed together once groupFiles files or kCommitGroupBytes
// bytes are staged, and at the end, so a run pays for durability once per group instead of
// once per file. before(index) comes before the file is taken in, after the files before it
// and any commit they filled; finished(index, outcome) hears every file in order, a staged one
// as soon as it is renamed into place, so a file is never reported done before it is.
template <class Outcome, class Before, class OutcomeOfFile, class OutcomeOfWrite, class Finished>
void runInGroups(std::size_t count, FileGroupWriter& writer, std::size_t groupFiles,
                 Before&& before, OutcomeOfFile&& outcomeOf, OutcomeOfWrite&& outcomeOfWrite,
                 Finished&& finished)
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
        before(index);
        std::optional<Outcome> skipped = outcomeOf(index);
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

// The two folders of a run, each opened once: every file is listed, read and written
// relative to these descriptors, so a folder swapped for a symlink meanwhile is never
// followed.
struct RunFolders
{
    int from = -1;
    int to = -1;       // -1 when the output folder could not be opened (every write fails)
    bool same = false; // one folder: outputs replace the files they are made from
};

// The frame of every folder and batch run, whatever it does to each file: stale temporary
// files of an interrupted run are cleared from both folders, `from` is listed once, and each
// listed file is opened once (never through a symlink) and handed to
// stage(source, writer, name, progress) -> std::optional<Outcome> (nullopt: its output is
// staged through `writer`, an OrderedWriter into `to`). The files are worked on side by side
// by a few workers (reading, transforming and sealing them), while their outputs are staged
// and committed in the listing's order. A file whose buffers cannot be had ends as `noMemory`:
// outputs are renamed into place only when complete, so it and its target are as they were.
// Every hook is called on the caller's thread, in the listing's order: listed(names, folders)
// once the listing is taken (not when it fails; the names and descriptors stay valid until the
// run returns), then for each file started(index, name), progress(position) for every position
// its stage reported, and finished(index, outcome) as runInGroups says. Returns the listing.
template <class Outcome, class Listed, class Started, class Progress, class Stage,
          class OutcomeOfWrite, class Finished>
FolderListing runListedFiles(const std::filesystem::path& from, const std::filesystem::path& to,
                             std::size_t groupFiles, const Outcome& noMemory, Listed&& listed,
                             Started&& started, Progress&& progress, Stage&& stage,
                             OutcomeOfWrite&& outcomeOfWrite, Finished&& finished)
{
    const UniqueFd fromFd = openFolder(from);
    if (!fromFd) {
        return {errno == ENOENT || errno == ENOTDIR ? ListingStatus::NotAFolder
                                                    : ListingStatus::Unreadable,
                {}};
    }
    // An in-place run writes into the very folder it reads.
    UniqueFd toFd = to == from ? duplicateFolder(fromFd.get()) : openFolder(to);
    const int toError = toFd ? 0 : errno;
    removeStaleTemporaryFiles(fromFd.get());
    if (toFd) {
        removeStaleTemporaryFiles(toFd.get());
    }
    FolderListing listing = listFolderFiles(fromFd.get());
    if (listing.status != ListingStatus::Ok) {
        return listing;
    }
    const RunFolders folders{fromFd.get(), toFd.get(), toFd && sameOpenFolder(fromFd, toFd)};
    listed(std::as_const(listing.names), folders);
    const std::size_t count = listing.names.size();
    FileGroupWriter writer(std::move(toFd), toError);
    RunTurns turns;
    const auto slots = std::make_unique<FileSlot<Outcome>[]>(count);
    bool alone = false; // no worker: this thread does every file and reports as it goes

    // One file's work, on a worker (or on this thread when there is none).
    const auto work = [&](std::size_t index) {
        FileSlot<Outcome>& slot = slots[index];
        try {
            const OpenedFile source = openRegularFileAt(fromFd.get(), listing.names[index]);
            if (source.status == ReadStatus::Ok && source.size > kSideBySideFileBytes &&
                !turns.waitForTurn(index)) {
                slot.finish(noMemory); // the run stopped before this file's turn
                return;
            }
            const FileProgress recorded = [&](int position) {
                if (alone) {
                    progress(position);
                } else {
                    slot.progress(position);
                }
            };
            slot.finish(
                stage(source, OrderedWriter(writer, turns, index), listing.names[index], recorded));
        } catch (const std::bad_alloc&) {
            slot.finish(noMemory);
        } catch (...) {
            slot.finish(std::nullopt, std::current_exception());
        }
    };
    std::optional<RunPool> pool;
    pool.emplace(count, runWorkersFor(count), work);
    const std::size_t ahead = pool->workers();
    alone = ahead == 0;
    pool->allow(ahead);
    struct Release // however the run ends, no worker is left waiting for a turn
    {
        RunTurns& turns;
        std::optional<RunPool>& pool;
        ~Release()
        {
            turns.cancel();
            pool.reset();
        }
    } release{turns, pool};

    runInGroups<Outcome>(
        count, writer, groupFiles,
        [&](std::size_t index) {
            started(index, std::as_const(listing.names[index]));
            turns.grant(index);
            pool->allow(index + 1 + ahead);
        },
        [&](std::size_t index) -> std::optional<Outcome> {
            if (alone) {
                work(index);
            }
            return slots[index].await(progress);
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
    if (std::optional<Outcome> skipped = stage(opened, OrderedWriter(writer), target.filename())) {
        return *skipped;
    }
    return outcomeOfWrite(writer.commit().front());
}

} // namespace corvane
