#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "common/file_read.h"
#include "common/outcome.h"
#include "common/progress.h"
#include "common/write_result.h"
#include "format/frame_head.h"

namespace corvane {

// The words of every run over the files of a folder (the folder tab's, vanfold's, the command
// line's): what became of each file, how many ended each way, how a run went, and what an
// observer hears of it.

// What happened to one file. Everything but Done leaves the file (and the target) as it was.
enum class FileOutcome : std::uint8_t {
    Done,
    TooLarge,         // above the run's size limit
    AlreadyEncrypted, // encryption met a file that holds (standard) or starts with (fast)
                      // KIND_MARKER
    NotEncrypted,     // decryption met a file without KIND_MARKER
    NotThisMode,      // encrypted, but by the other mode or another tab
    WrongPassword,    // the password's check block is not in the file
    Damaged,          // the frame or a layer does not hold together: nothing is written
    Unreadable,       // missing or unreadable when its turn came
    NotRegularFile,   // the file or the output target is a symlink, folder, FIFO or device
    WriteFailed,      // the output could not be written; the old target is intact
    NoMemory,         // the file's buffers could not be had (a run goes on with the next file)
    ChangedDuringRun, // the file was written, replaced or removed while it was being treated:
                      // nothing is written for it, an edit made meanwhile stays
    NoSpace,          // the output did not fit: disk or quota full, or a file size limit
    LargerThanAnyEncrypted, // decryption: within the size limit, but larger than any file the
                            // matching encryption writes
};
inline constexpr std::size_t kFileOutcomeCount = 14;

// The outcome of a read that did not succeed (Done for Ok).
FileOutcome outcomeOfRead(ReadStatus status);

// The outcome of what a frame reader found (Done for Opened): the one place a run turns the
// format's words into its own.
FileOutcome fileOutcomeOf(FrameStatus status);

// The outcome of a write: Done, or why the output is not in place.
FileOutcome outcomeOfWrite(const WriteResult& result);

// How many files of a run ended in each outcome.
class OutcomeTally
{
public:
    void add(FileOutcome outcome) { ++m_counts[static_cast<std::size_t>(outcome)]; }
    std::size_t count(FileOutcome outcome) const
    {
        return m_counts[static_cast<std::size_t>(outcome)];
    }
    std::size_t done() const { return count(FileOutcome::Done); }
    std::size_t skipped() const;

private:
    std::array<std::size_t, kFileOutcomeCount> m_counts{};
};

enum class RunStatus {
    Ran,
    InputNotFolder,
    InputUnreadable,
    OutputNotFolder,
    OutputNotCreated, // the missing output folder could not be made
};

// How one run went: when it ran, every listed file is counted once in the tally.
struct RunResult
{
    RunStatus status = RunStatus::InputNotFolder;
    std::size_t fileCount = 0; // the files listed, treated or skipped
    OutcomeTally tally;
    std::uint64_t passwordHashes = 0; // made by the run's keys so far, however many files
};

// What the whole run amounts to, for the exit status of the command line: all files done, all
// skipped for one cause, or partly done; a run that did not start failed to read.
Outcome outcomeOfRun(const RunResult& result);

// The words a skip line and a summary give a reason in, where the folder tab, vanfold and the
// command line say it alike (UTF-8); empty for Done and for the reasons each says its own way
// (TooLarge, which names its limit, NotThisMode and NotRegularFile).
std::string sharedSkipText(FileOutcome outcome);

// The closing line of a run (UTF-8), worded alike in both programs and the command line:
// "已加密3个文件，跳过2个（已是加密文件：1，密码不符：1）。", or "已加密3个文件。" when none was
// skipped. The reasons come in `order`, each in the words textOf gives it; reasons with the
// same words are counted together where the first of them stands, and a count of 0 is left out.
std::string runSummaryText(bool encrypting, const OutcomeTally& tally,
                           std::span<const FileOutcome> order,
                           const std::function<std::string(FileOutcome)>& textOf);

// Hears a run's steps so that a window or a terminal can show them; every call comes on the
// run's own thread, and the run itself never waits. Each step that an observer does not care
// for is left as it is.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // The listing is taken, before the first file (not when it fails). The names stay valid
    // until the run returns.
    virtual void filesListed(std::span<const std::filesystem::path> /*names*/) {}
    virtual void fileStarted(std::size_t /*index*/, const std::filesystem::path& /*name*/) {}
    // A position within the file last started.
    virtual void progressChanged(int /*position*/) {}
    // Bytes done inside the long step of the file last started, between two positions.
    virtual void bytesDone(const StepBytes& /*bytes*/) {}
    // In the listing's order, once the file's outcome is final: a written file once it is in
    // place, which may be after the next files of its commit group have started.
    virtual void fileFinished(std::size_t /*index*/, const std::filesystem::path& /*name*/,
                              FileOutcome /*outcome*/)
    {
    }
};

} // namespace corvane
