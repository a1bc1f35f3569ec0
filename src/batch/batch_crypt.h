#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/byte_set.h"
#include "format/encrypted_frame.h"
#include "runs/grouped_run.h"
#include "runs/run_outcome.h"

namespace corvane {

// The batch tool works on two fixed folders beside its program file: plain files go into the
// plain-files folder, encryption writes their encrypted forms under the same names into the
// encrypted-files folder, and decryption writes plain forms back. Input and output folders
// always differ, so no plain file is ever replaced by its encrypted form.
//
// A batch file is frame B with STANDARD_MODE_MARKER and two data-encryption layers:
//
//   KIND_MARKER | STANDARD_MODE_MARKER | folderCheckBlock(p) |
//   fastTransform(EncryptData(EncryptData(content, p), p, nested), FOLDER_DATA_KEY)
//
// The folder tab's standard files have the same frame with one layer; decryption removes
// exactly the layers the nested flags announce, so both come back whole.

inline constexpr std::string_view ENCRYPTED_FOLDER_NAME = "已加密文件"; // UTF-8 file name
inline constexpr std::string_view PLAIN_FOLDER_NAME = "已解密文件";     // UTF-8 file name

bool batchMayEncrypt(std::uint64_t plainBytes);
bool batchMayDecrypt(std::uint64_t encryptedBytes);

struct BatchFolders
{
    std::filesystem::path plain;
    std::filesystem::path encrypted;
};

BatchFolders batchFolders(const std::filesystem::path& programFolder);

// Creates whichever of the two folders is missing (an existing one is left as it is). False
// when either is not a directory afterwards, e.g. in a program folder that cannot be written.
bool ensureBatchFolders(const BatchFolders& folders);

// What the batch tool makes of the shared outcomes: a plain file that is not a regular file
// is Unreadable, NotRegularFile is always the output's target, and a decryption that meets a
// file larger than any batch file ends as LargerThanAnyEncrypted.

// One file of a run, with the run's keys (PasswordKeys::forFolderFiles); Done when the output
// was written. Progress positions: 30 before the read, 60 after the marker test, 70/80/90 after
// each layer, 100 after the write.
FileOutcome encryptBatchFile(const std::filesystem::path& source,
                             const std::filesystem::path& target, PasswordKeys& keys,
                             const FileProgress& progress);

// One file of a run, with the run's keys; Done when the output was written. Progress
// positions: 10 after the read, 20 after the marker tests, 30 after the password test (40 when it
// fails), 50/60 as the frame comes off, 70 after the transform, 80/90 after the layers, 100 after
// the write.
FileOutcome decryptBatchFile(const std::filesystem::path& source,
                             const std::filesystem::path& target, PasswordKeys& keys,
                             const FileProgress& progress);

// True when a run would find at least one file in the folder (the question before a run
// that may replace files there).
bool folderHoldsFiles(const std::filesystem::path& folder);

// Encrypts every listed file of the plain-files folder into the encrypted-files folder.
// The password is GBK bytes, non-empty. Each file is opened once, without following a
// symlink, and read only through that descriptor; outputs are made durable together in groups
// of commitGroupFiles files (fileFinished comes once a file is in place).
// createOutput: a missing output folder (and its missing parents) is made, and removed again
// when the run writes no file into it; when it cannot be made, nothing is listed and the
// result's status says so.
RunResult encryptBatch(const BatchFolders& folders, ByteView password, RunObserver& observer,
                       std::size_t commitGroupFiles = kDefaultCommitGroupFiles,
                       bool createOutput = false);

// Decrypts every listed file of the encrypted-files folder into the plain-files folder; the
// frame is found by searching the file's bytes (openStandardImage).
RunResult decryptBatch(const BatchFolders& folders, ByteView password, RunObserver& observer,
                       std::size_t commitGroupFiles = kDefaultCommitGroupFiles,
                       bool createOutput = false);

} // namespace corvane
