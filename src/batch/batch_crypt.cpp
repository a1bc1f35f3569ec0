/*
 * Carries out the batch tool's per-file work. Two stage functions check a file's read status and
 * size limits, then seal or open it as a standard image into a sink from the file's writer, and
 * hand that sink to work.stage. The single-file entry points pass a stage to treatKeyedFile. The
 * folder runs pass the same stage, with a KeyedRun built by batchRun, to runKeyedFiles, so one
 * file and a whole run go through the same checks and the same outcome mapping.
 */
#include "batch/batch_crypt.h"

#include "common/file_read.h"
#include "common/file_size.h"
#include "format/standard_image.h"
#include "runs/folder_listing.h"
#include "runs/grouped_run.h"
#include "runs/standard_file.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The batch tool's progress positions while a file is opened.
constexpr StandardImageSteps kBatchSteps{20, 30, 40, 50, 60, 70, 80, 90};

// The read status is tested first, then the size against the batch encryption limit. Only after
// both pass is progress set to 30 and an output sink opened, so a refused file never opens a sink.
FileOutcome stageEncryption(const FileWork& work)
{
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    if (work.source.status != ReadStatus::Ok) {
        return FileOutcome::Unreadable;
    }
    if (!batchMayEncrypt(work.source.size)) {
        return FileOutcome::TooLarge;
    }
    reportProgress(work.progress, 30);
    std::unique_ptr<GroupFileSink> output = work.writer.openFile();
    const FileOutcome sealed =
        sealStandardFile(work.source, kBatchMaxPlainBytes, work.keys.envelopes(), folderCheck, 2,
                         *output, work.progress, work.bytes);
    if (sealed != FileOutcome::Done) {
        // Every file that cannot be read is unreadable to the batch tool.
        return sealed == FileOutcome::NotRegularFile ? FileOutcome::Unreadable : sealed;
    }
    // Only a sealed file reaches work.stage, which takes the sink by move; on any earlier failure
    // the unique_ptr destroys the sink here without staging it.
    return work.stage(std::move(output));
}

// Three gates in order: an unreadable file, then a size over the decryption limit (TooLarge), then
// a size over kBatchMaxEncryptedBytes (LargerThanAnyEncrypted). openStandardFile is given the same
// byte cap and outcome again for a file that has grown since it was read.
FileOutcome stageDecryption(const FileWork& work)
{
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    if (work.source.status != ReadStatus::Ok) {
        return FileOutcome::Unreadable;
    }
    if (!batchMayDecrypt(work.source.size)) {
        return FileOutcome::TooLarge;
    }
    // Within the limit but larger than any file encryption writes: no batch file.
    if (work.source.size > kBatchMaxEncryptedBytes) {
        return FileOutcome::LargerThanAnyEncrypted;
    }
    std::unique_ptr<GroupFileSink> output = work.writer.openFile();
    // A file that grew past the largest batch file since it was opened is no batch file either.
    const FileOutcome opened = openStandardFile(
        work.source, kBatchMaxEncryptedBytes, FileOutcome::LargerThanAnyEncrypted,
        work.keys.envelopes(), folderCheck, *output, 10, kBatchSteps, work.progress, work.bytes);
    if (opened != FileOutcome::Done) {
        return opened == FileOutcome::NotRegularFile ? FileOutcome::Unreadable : opened;
    }
    return work.stage(std::move(output));
}

// A run from one of the two folders into the other; they always differ, so no output replaces
// its source.
KeyedRun batchRun(const fs::path& from, const fs::path& to, ByteView password, bool encrypting,
                  std::size_t commitGroupFiles, bool createOutput)
{
    // InPlace::Never keeps every output apart from its source, and .files carries the commit group
    // size and whether a missing output folder is made.
    return {
        .files = {.from = from,
                  .to = to,
                  .groupFiles = commitGroupFiles,
                  .createOutput = createOutput},
        .password = password,
        .encrypting = encrypting,
        .inPlace = InPlace::Never,
    };
}

} // namespace

bool batchMayEncrypt(std::uint64_t plainBytes)
{
    // The size is compared in whole megabytes as wholeMegabytes counts them, not in bytes; a count
    // equal to the limit still passes.
    return wholeMegabytes(plainBytes) <= kBatchEncryptLimitMegabytes;
}

bool batchMayDecrypt(std::uint64_t encryptedBytes)
{
    return wholeMegabytes(encryptedBytes) <= kBatchDecryptLimitMegabytes;
}

BatchFolders batchFolders(const fs::path& programFolder)
{
    // Building the path from a u8string makes std::filesystem read the names as UTF-8 rather than
    // in the narrow locale encoding.
    const auto name = [](std::string_view utf8) {
        return fs::path(std::u8string(utf8.begin(), utf8.end()));
    };
    return {programFolder / name(PLAIN_FOLDER_NAME), programFolder / name(ENCRYPTED_FOLDER_NAME)};
}

bool ensureBatchFolders(const BatchFolders& folders)
{
    // Encrypted-files folder first, as the tool always did; hiding them is a Windows matter.
    bool ok = true;
    for (const fs::path* folder : {&folders.encrypted, &folders.plain}) {
        std::error_code error;
        // A failed create is ignored: is_directory decides afterwards, so an existing folder
        // counts as success, and one failing folder does not stop the other from being tried.
        fs::create_directory(*folder, error);
        ok = fs::is_directory(*folder, error) && ok;
    }
    return ok;
}

FileOutcome encryptBatchFile(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                             const FileProgress& progress)
{
    return treatKeyedFile(&stageEncryption, source, target, keys, InPlace::Never, progress);
}

FileOutcome decryptBatchFile(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                             const FileProgress& progress)
{
    return treatKeyedFile(&stageDecryption, source, target, keys, InPlace::Never, progress);
}

bool folderHoldsFiles(const fs::path& folder)
{
    return !listFolderFiles(folder).names.empty();
}

RunResult encryptBatch(const BatchFolders& folders, ByteView password, RunObserver& observer,
                       std::size_t commitGroupFiles, bool createOutput)
{
    // encrypting=true pairs with stageEncryption and the plain-to-encrypted direction;
    // decryptBatch swaps both folders and the flag.
    return runKeyedFiles(
        batchRun(folders.plain, folders.encrypted, password, true, commitGroupFiles, createOutput),
        &stageEncryption, observer);
}

RunResult decryptBatch(const BatchFolders& folders, ByteView password, RunObserver& observer,
                       std::size_t commitGroupFiles, bool createOutput)
{
    return runKeyedFiles(
        batchRun(folders.encrypted, folders.plain, password, false, commitGroupFiles, createOutput),
        &stageDecryption, observer);
}

} // namespace corvane
