#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "common/byte_set.h"
#include "format/encrypted_frame.h"
#include "runs/grouped_run.h"
#include "runs/run_outcome.h"

namespace corvane {

// Folder files carry frame B (KIND_MARKER, mode marker, folder check block) and one of two
// payloads; n is the password's length in GBK bytes.
//
// Standard mode, written under the same name into the output folder:
//   157 + n  fastTransform(EncryptData(content, p), FOLDER_DATA_KEY)
// The batch tool writes the same frame around two layers (the outer one nested); decryption
// removes exactly the layers the nested flags announce, so both decrypt whole.
//
// Fast mode, the file rewritten in place:
//   157 + n  L: signed 32-bit little-endian length of the encrypted head
//   161 + n  EncryptData(head, p), L bytes; the head is the first HEAD_LENGTH bytes (or the
//            whole content of a shorter file)
//   161 + n + L  the plain content from offset HEAD_LENGTH on, unchanged
// Only the header and the head are read and written by us; the rest is copied by the kernel,
// so fast mode takes constant memory for a file of any size.

// Fast-mode decryption looks for its header in this many leading bytes.
inline constexpr std::size_t kFastSearchWindow = 500;

bool standardEncryptionAccepts(std::uint64_t sizeInBytes);
bool standardDecryptionAccepts(std::uint64_t sizeInBytes);

// The operations on one file. A standard-mode file is streamed through its layers into a
// temporary file beside the target, a few pieces in memory whatever its size; like any
// allocation they may throw std::bad_alloc, and the file and the target are then as they were.

// The keys are the password's (PasswordKeys::forFolderFiles): files treated with one keys value
// hash their password once.
FileOutcome encryptFileStandard(const std::filesystem::path& source,
                                const std::filesystem::path& target, PasswordKeys& keys,
                                const FileProgress& progress = {});
FileOutcome decryptFileStandard(const std::filesystem::path& source,
                                const std::filesystem::path& target, PasswordKeys& keys,
                                const FileProgress& progress = {});
FileOutcome encryptFileFast(const std::filesystem::path& file, PasswordKeys& keys,
                            const FileProgress& progress = {});
FileOutcome decryptFileFast(const std::filesystem::path& file, PasswordKeys& keys,
                            const FileProgress& progress = {});

enum class FolderMode { Standard, Fast };
enum class FolderDirection { Encrypt, Decrypt };

struct FolderJob
{
    FolderDirection direction = FolderDirection::Encrypt;
    FolderMode mode = FolderMode::Standard;
    std::filesystem::path input;
    std::filesystem::path output; // standard mode only; may be the input folder itself
    ByteView password;            // GBK bytes, not empty
    // Outputs are made durable together in groups of this many files. A window that pauses
    // after every file commits each on its own, so that the file it shows is the file done.
    std::size_t commitGroupFiles = kDefaultCommitGroupFiles;
    // A missing output folder (and its missing parents) is made, and removed again when the
    // run writes no file into it.
    bool createOutput = false;
    // The password's keys (PasswordKeys::forFolderFiles) when the caller holds them already, for
    // several runs with one password; otherwise the run makes its own beside its listing.
    PasswordKeys* keys = nullptr;
};

// Removes stale temporary files of an interrupted run, lists the input folder once and treats
// every listed file in order. The password is hashed once for the run (runKeys), beside the
// listing and the first reads. Each file is opened once, without following a symlink, and read
// only through that descriptor. A file that fails is skipped and counted; the run goes on.
RunResult runFolderJob(const FolderJob& job, RunObserver& observer);
RunResult runFolderJob(const FolderJob& job);

} // namespace corvane
