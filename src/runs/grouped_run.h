#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/byte_set.h"
#include "common/file_read.h"
#include "common/group_writer.h"
#include "runs/run_outcome.h"

namespace corvane {

class PasswordKeys;
class RunTurns;

// Outputs of a run are made durable together in groups of this many files.
inline constexpr std::size_t kDefaultCommitGroupFiles = 256;

// A group is committed once it holds this many bytes, whatever its number of files.
inline constexpr std::uint64_t kCommitGroupBytes = std::uint64_t{64} << 20;

// The writer a stage hands its output to. In a run it is called from a worker: a stage streams
// its output into a file of the output folder (openFile) whenever it likes, and stage() waits
// for the file's turn (every file listed before it taken in, a full group committed), so
// outputs reach the folder's writer one at a time and in the listing's order. Alone (a file
// treated on its own) it writes at once.
class OrderedWriter
{
public:
    explicit OrderedWriter(FileGroupWriter& writer);
    OrderedWriter(FileGroupWriter& writer, RunTurns& turns, std::size_t index);

    // FileGroupWriter::stage, on the file's turn. The output is never more readable than its
    // source, whose permission bits are given.
    WriteResult stage(const std::filesystem::path& name, std::span<const ByteView> parts,
                      const std::optional<FileTail>& tail,
                      const std::optional<FileVersion>& replaces, unsigned sourcePermissions) const;
    // A temporary file in the output folder to stream the output into, at once.
    std::unique_ptr<GroupFileSink> openFile() const;
    // The streamed output staged on the file's turn, as above.
    WriteResult stage(const std::filesystem::path& name, std::unique_ptr<GroupFileSink> file,
                      const std::optional<FileVersion>& replaces, unsigned sourcePermissions) const;

private:
    FileGroupWriter& m_writer;
    RunTurns* m_turns = nullptr;
    std::size_t m_index = 0;
};

// The two folders of a run, each opened once: every file is listed, read and written
// relative to these descriptors, so a folder swapped for a symlink meanwhile is never
// followed.
struct RunFolders
{
    int from = -1;
    int to = -1;       // -1 when the output folder could not be opened (every write fails)
    bool same = false; // one folder: outputs replace the files they are made from
};

// How a stage reports its progress: the fixed positions of its steps and the bytes done in
// its long step. Either may be empty.
struct StageProgress
{
    FileProgress positions;
    StepBytesProgress bytes;
};

// What a run does to one file, opened once (never through a symlink): Done once its output
// is staged through `writer`, else why it was skipped, with nothing staged. Called from a
// worker, several files side by side; progress goes to the run's thread.
using FileStage =
    std::function<FileOutcome(const OpenedFile& source, const OrderedWriter& writer,
                              const std::filesystem::path& name, const StageProgress& progress)>;

// A run over the files directly in one folder.
struct FileRun
{
    std::filesystem::path from;
    std::filesystem::path to; // may be `from` itself: outputs then replace their sources
    std::size_t groupFiles = kDefaultCommitGroupFiles;
    // A missing output folder (and its missing parents) is made, and removed again when the
    // run writes no file into it.
    bool createOutput = false;
    // A run into an output that is not a folder does not start (else every write fails).
    bool outputMustBeFolder = false;
    // Called on the run's thread once the listing is taken, before any file is worked on: for
    // what every file of the run shares (the folders, the password hashes).
    std::function<void(const RunFolders& folders, std::span<const std::filesystem::path> names)>
        listed{};
};

// The frame of every folder and batch run, whatever it does to each file: stale temporary
// files of an interrupted run are cleared from both folders, `from` is listed once, and each
// listed file is opened once and handed to stage. The files are worked on side by side by a
// few workers (each streaming its file through the stages into a temporary file of the output
// folder, a few pieces in memory whatever the file's size), while their outputs are staged and
// committed in the listing's order, together once a group holds groupFiles files or
// kCommitGroupBytes bytes, so a run pays for durability once per group instead of once per
// file. A file whose buffers cannot be had ends as NoMemory: outputs are renamed into place
// only when complete, so it and its target are as they were. The observer hears every step
// on the caller's thread, a written file's end as soon as it is renamed into place.
RunResult runFiles(const FileRun& run, const FileStage& stage, RunObserver& observer);

// One file on its own, as a run treats it: opened, staged by stage into the writer of the
// target's folder and committed at once.
FileOutcome treatFileAlone(const std::filesystem::path& source, const std::filesystem::path& target,
                           const FileStage& stage, const StageProgress& progress);

// ---- The runs of the front ends (the folder tab, the batch tool), over the frame above: each
// states only what it does to one file and how its folders, groups and outputs are set.

// One file of such a run, as its stage sees it: the source opened once, the output staged
// through the writer of the output folder, the run's password keys.
struct FileWork
{
    const OpenedFile& source;
    const OrderedWriter& writer;
    const std::filesystem::path& name;
    bool inPlace; // the output replaces its source itself
    PasswordKeys& keys;
    const FileProgress& progress;
    const StepBytesProgress& bytes;

    // The output is never more readable than the file it is made from. It is staged only if
    // the source did not change while it was read; one that replaces the source is put in place
    // only if the source is still unchanged then. Progress reaches 100 once it is staged.
    FileOutcome stage(std::span<const ByteView> parts,
                      const std::optional<FileTail>& tail = std::nullopt) const;
    // The same for an output streamed into a file of the output folder (writer.openFile()).
    FileOutcome stage(std::unique_ptr<GroupFileSink> file) const;
};

// What a front end does to one file: Done once its output is staged (FileWork::stage), else why
// it was skipped, with nothing staged.
using FileWorkStage = FileOutcome (*)(const FileWork& work);

// Whether an output may replace the very file it is made from.
enum class InPlace {
    Never,      // the output folder is never the input folder (the batch tool)
    SameFolder, // when the output folder is the input folder (standard mode)
    Always,     // every file is rewritten where it is (fast mode)
};

struct KeyedRun
{
    FileRun files;     // its `listed` is the run's own
    ByteView password; // GBK bytes, not empty
    bool encrypting = true;
    InPlace inPlace = InPlace::Never;
    // The password's keys (PasswordKeys::forFolderFiles) when the caller holds them already, for
    // several runs with one password; otherwise the run makes its own once the files are
    // listed (runKeys: both hashes beside the listing and the first reads).
    PasswordKeys* keys = nullptr;
};

// Runs stage over every listed file (runFiles). The password is hashed once for the run; a
// hash still under way ends with it, and the result counts the hashes made.
RunResult runKeyedFiles(const KeyedRun& run, FileWorkStage stage, RunObserver& observer);

// One file on its own with the given keys, as such a run treats it (treatFileAlone). The output
// replaces the source (inPlace permitting) when the target names the source's own file.
FileOutcome treatKeyedFile(FileWorkStage stage, const std::filesystem::path& source,
                           const std::filesystem::path& target, PasswordKeys& keys, InPlace inPlace,
                           const FileProgress& progress);

} // namespace corvane
