#include "runs/grouped_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_read.h"
#include "common/side_work.h"
#include "common/temporary_files.h"
#include "common/unique_fd.h"
#include "format/encrypted_frame.h"
#include "runs/created_folder.h"
#include "runs/folder_listing.h"
#include "runs/run_pool.h"

namespace corvane {

namespace fs = std::filesystem;

OrderedWriter::OrderedWriter(FileGroupWriter& writer)
    : m_writer(writer)
{
}

OrderedWriter::OrderedWriter(FileGroupWriter& writer, RunTurns& turns, std::size_t index)
    : m_writer(writer)
    , m_turns(&turns)
    , m_index(index)
{
}

WriteResult OrderedWriter::stage(const fs::path& name, std::span<const ByteView> parts,
                                 const std::optional<FileTail>& tail,
                                 const std::optional<FileVersion>& replaces,
                                 unsigned sourcePermissions) const
{
    if (m_turns != nullptr && !m_turns->waitForTurn(m_index)) {
        return {WriteStatus::Failed, ECANCELED}; // the run stopped: nothing is written
    }
    return m_writer.stage(name, parts, tail, replaces, sourcePermissions,
                          ModeRule::NoWiderThanSource);
}

std::unique_ptr<GroupFileSink> OrderedWriter::openFile() const
{
    return m_writer.openFile();
}

WriteResult OrderedWriter::stage(const fs::path& name, std::unique_ptr<GroupFileSink> file,
                                 const std::optional<FileVersion>& replaces,
                                 unsigned sourcePermissions) const
{
    if (m_turns != nullptr && !m_turns->waitForTurn(m_index)) {
        return {WriteStatus::Failed, ECANCELED}; // the run stopped: nothing is written
    }
    return m_writer.stage(name, std::move(file), replaces, sourcePermissions,
                          ModeRule::NoWiderThanSource);
}

namespace {

// Whether two open folders are one.
bool sameOpenFolder(const UniqueFd& a, const UniqueFd& b)
{
    struct stat first = {};
    struct stat second = {};
    return ::fstat(a.get(), &first) == 0 && ::fstat(b.get(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Treats `count` files in order. outcomeOf(index) gives the file's outcome once its work is
// done: Done when its output is staged in `writer`, else why it was skipped (nothing staged).
// Staged outputs are committed together once groupFiles files or kCommitGroupBytes bytes are
// staged, and at the end. before(index) comes before the file is taken in, after the files
// before it and any commit they filled; finished(index, outcome) hears every file in order, a
// staged one as soon as it is renamed into place, so a file is never reported done before it
// is.
void runInGroups(std::size_t count, FileGroupWriter& writer, std::size_t groupFiles,
                 const std::function<void(std::size_t index)>& before,
                 const std::function<FileOutcome(std::size_t index)>& outcomeOf,
                 const std::function<void(std::size_t index, FileOutcome outcome)>& finished)
{
    struct Waiting
    {
        std::size_t index;
        FileOutcome outcome; // Done: staged, waiting for its commit
    };
    std::vector<Waiting> waiting;
    const auto commit = [&] {
        std::size_t next = 0;
        writer.commit([&](std::size_t, const WriteResult& written) {
            for (; waiting[next].outcome != FileOutcome::Done; ++next) {
                finished(waiting[next].index, waiting[next].outcome);
            }
            finished(waiting[next].index, outcomeOfWrite(written));
            ++next;
        });
        for (; next < waiting.size(); ++next) {
            finished(waiting[next].index, waiting[next].outcome);
        }
        waiting.clear();
    };
    for (std::size_t index = 0; index < count; ++index) {
        before(index);
        const FileOutcome outcome = outcomeOf(index);
        if (outcome == FileOutcome::Done || !waiting.empty()) {
            waiting.push_back({index, outcome}); // keeps the order of the reports
        } else {
            finished(index, outcome);
        }
        if (writer.stagedFiles() >= std::max<std::size_t>(groupFiles, 1) ||
            writer.stagedBytes() >= kCommitGroupBytes) {
            commit();
        }
    }
    commit();
}

// Lists `from` and works on every listed file; the result's status tells whether the listing
// was taken.
void runListedFiles(const FileRun& run, const FileStage& stage, RunObserver& observer,
                    RunResult& result)
{
    const UniqueFd fromFd = openFolder(run.from);
    if (!fromFd) {
        result.status = errno == ENOENT || errno == ENOTDIR ? RunStatus::InputNotFolder
                                                            : RunStatus::InputUnreadable;
        return;
    }
    // An in-place run writes into the very folder it reads.
    UniqueFd toFd = run.to == run.from ? duplicateFolder(fromFd.get()) : openFolder(run.to);
    const int toError = toFd ? 0 : errno;
    removeStaleTemporaryFiles(fromFd.get());
    if (toFd) {
        removeStaleTemporaryFiles(toFd.get());
    }
    const FolderListing listing = listFolderFiles(fromFd.get());
    if (listing.status != ListingStatus::Ok) {
        result.status = listing.status == ListingStatus::NotAFolder ? RunStatus::InputNotFolder
                                                                    : RunStatus::InputUnreadable;
        return;
    }
    const std::vector<fs::path>& names = listing.names;
    const std::size_t count = names.size();
    result.status = RunStatus::Ran;
    result.fileCount = count;
    const RunFolders folders{fromFd.get(), toFd.get(), toFd && sameOpenFolder(fromFd, toFd)};
    observer.filesListed(names);
    if (run.listed) {
        run.listed(folders, names);
    }
    FileGroupWriter writer(std::move(toFd), toError);
    RunTurns turns;
    // A slot for each file in flight (the one awaited and those the workers may run ahead),
    // reused round the ring: a run of many files holds no state for each.
    std::unique_ptr<FileSlot[]> slots;
    std::size_t ring = 1;
    const FileProgress toObserver = [&](int position) {
        observer.progressChanged(position);
    };
    const StepBytesProgress bytesToObserver = [&](const StepBytes& bytes) {
        observer.bytesDone(bytes);
    };
    bool alone = false; // no worker: this thread does every file and reports as it goes

    // One file's work, on a worker (or on this thread, in allow(), when there is none).
    const auto work = [&](std::size_t index) {
        FileSlot& slot = slots[index % ring];
        try {
            const OpenedFile source = openRegularFileAt(fromFd.get(), names[index]);
            const StageProgress recorded{
                [&](int position) {
                    if (alone) {
                        toObserver(position);
                    } else {
                        slot.progress(position);
                    }
                },
                [&](const StepBytes& bytes) {
                    if (alone) {
                        bytesToObserver(bytes);
                    } else {
                        slot.bytes(bytes);
                    }
                },
            };
            slot.finish(stage(source, OrderedWriter(writer, turns, index), names[index], recorded));
        } catch (const std::bad_alloc&) {
            slot.finish(FileOutcome::NoMemory);
        } catch (...) {
            slot.finish(FileOutcome::Done, std::current_exception());
        }
    };
    std::optional<SideWorkers> pool;
    pool.emplace(count, runWorkersFor(count), work);
    const std::size_t ahead = pool->workers();
    alone = ahead == 0;
    // File index + ahead + 1 may start only once file index was awaited: ahead + 2 slots.
    ring = ahead + 2;
    slots = std::make_unique<FileSlot[]>(ring);
    pool->allow(ahead);
    struct Release // however the run ends, no worker is left waiting for a turn
    {
        RunTurns& turns;
        std::optional<SideWorkers>& pool;
        ~Release()
        {
            turns.cancel();
            pool.reset();
        }
    } release{turns, pool};

    runInGroups(
        count, writer, run.groupFiles,
        [&](std::size_t index) {
            observer.fileStarted(index, names[index]);
            turns.grant(index);
            pool->allow(index + 1 + ahead);
        },
        [&](std::size_t index) { return slots[index % ring].await(toObserver, bytesToObserver); },
        [&](std::size_t index, FileOutcome outcome) {
            result.tally.add(outcome);
            observer.fileFinished(index, names[index], outcome);
        });
}

} // namespace

RunResult runFiles(const FileRun& run, const FileStage& stage, RunObserver& observer)
{
    RunResult result;
    std::error_code error;
    CreatedFolders created;
    if (run.createOutput && !fs::exists(fs::symlink_status(run.to, error)) &&
        !created.create(run.to)) {
        result.status = RunStatus::OutputNotCreated;
        return result;
    }
    if (run.outputMustBeFolder && !fs::is_directory(run.to, error)) {
        result.status = RunStatus::OutputNotFolder;
        return result;
    }
    // A folder made for the run that holds nothing of it is not left behind.
    struct RemoveIfUnused
    {
        CreatedFolders& created;
        const RunResult& result;
        ~RemoveIfUnused()
        {
            if (result.tally.done() == 0) {
                created.removeIfEmpty();
            }
        }
    } removeIfUnused{created, result};
    runListedFiles(run, stage, observer, result);
    return result;
}

FileOutcome treatFileAlone(const fs::path& source, const fs::path& target, const FileStage& stage,
                           const StageProgress& progress)
{
    const OpenedFile opened = openRegularFile(source);
    FileGroupWriter writer(target.has_parent_path() ? target.parent_path() : fs::path("."));
    const FileOutcome outcome = stage(opened, OrderedWriter(writer), target.filename(), progress);
    if (outcome != FileOutcome::Done) {
        return outcome;
    }
    return outcomeOfWrite(writer.commit().front());
}

namespace {

// Stages a file's output through write(replaces) once its source is known not to have changed
// while it was read.
template <class Write> FileOutcome stageUnchanged(const FileWork& work, const Write& write)
{
    if (!unchangedSinceOpened(work.source)) {
        return FileOutcome::ChangedDuringRun;
    }
    const FileOutcome outcome =
        outcomeOfWrite(write(work.inPlace ? std::optional(work.source.version) : std::nullopt));
    if (outcome == FileOutcome::Done) {
        reportProgress(work.progress, 100);
    }
    return outcome;
}

} // namespace

FileOutcome FileWork::stage(std::span<const ByteView> parts,
                            const std::optional<FileTail>& tail) const
{
    return stageUnchanged(*this, [&](const std::optional<FileVersion>& replaces) {
        return writer.stage(name, parts, tail, replaces, source.permissions);
    });
}

FileOutcome FileWork::stage(std::unique_ptr<GroupFileSink> file) const
{
    return stageUnchanged(*this, [&](const std::optional<FileVersion>& replaces) {
        return writer.stage(name, std::move(file), replaces, source.permissions);
    });
}

RunResult runKeyedFiles(const KeyedRun& run, FileWorkStage stage, RunObserver& observer)
{
    bool inPlace = run.inPlace == InPlace::Always;
    std::optional<PasswordKeys> ownKeys; // made once the files are listed
    PasswordKeys* keys = run.keys;
    FileRun files = run.files;
    files.listed = [&](const RunFolders& folders, std::span<const fs::path> names) {
        inPlace = inPlace || (run.inPlace == InPlace::SameFolder && folders.same);
        // Every file needs the same two password hashes (check block, envelope key): both at
        // once, beside the first files' reads. A decryption takes the key's salt from the first
        // file that has one.
        if (!keys) {
            keys = &ownKeys.emplace(runKeys(run.password, run.encrypting, folders.from, names));
        }
    };
    RunResult result = runFiles(
        files,
        [&](const OpenedFile& source, const OrderedWriter& writer, const fs::path& name,
            const StageProgress& progress) {
            return stage(
                FileWork{source, writer, name, inPlace, *keys, progress.positions, progress.bytes});
        },
        observer);
    if (keys) {
        keys->wait(); // a hash still under way ends with the run
        result.passwordHashes = keys->hashCount();
    }
    return result;
}

namespace {

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

fs::path folderOf(const fs::path& file)
{
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

} // namespace

FileOutcome treatKeyedFile(FileWorkStage stage, const fs::path& source, const fs::path& target,
                           PasswordKeys& keys, InPlace inPlace, const FileProgress& progress)
{
    const bool replacesSource = inPlace != InPlace::Never &&
                                target.filename() == source.filename() &&
                                sameFolder(folderOf(target), folderOf(source));
    return treatFileAlone(
        source, target,
        [&](const OpenedFile& opened, const OrderedWriter& writer, const fs::path& name,
            const StageProgress& reported) {
            return stage(FileWork{opened, writer, name, replacesSource, keys, reported.positions,
                                  reported.bytes});
        },
        StageProgress{progress, {}});
}

} // namespace corvane
