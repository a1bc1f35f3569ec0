#include "batch/batch_crypt.h"

#include <algorithm>
#include <optional>

#include "common/file_read.h"
#include "common/file_size.h"
#include "format/folder_listing.h"
#include "format/grouped_run.h"
#include "format/standard_image.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The batch tool's progress positions while a file is opened.
constexpr StandardImageSteps kBatchSteps{20, 30, 40, 50, 60, 70, 80, 90};

// One file of a run: its source opened once, its output staged in the output folder's writer.
struct BatchWork
{
    const OpenedFile& source;
    const OrderedWriter& writer;
    const fs::path& name;
    EnvelopeKeys& envelopes;
    ByteView folderCheck;
    const FileProgress& progress;
    const StepBytesProgress& bytes;

    // The output is never more readable than the file it is made from, and made only of a
    // file that did not change while it was read.
    FileOutcome stage(std::unique_ptr<GroupFileSink> file) const
    {
        if (!unchangedSinceOpened(source)) {
            return FileOutcome::ChangedDuringRun;
        }
        const FileOutcome outcome =
            outcomeOfWrite(writer.stage(name, std::move(file), std::nullopt, source.permissions));
        if (outcome == FileOutcome::Done) {
            reportProgress(progress, 100);
        }
        return outcome;
    }
};

FileOutcome stageEncryption(const BatchWork& work)
{
    if (work.source.status != ReadStatus::Ok) {
        return FileOutcome::Unreadable;
    }
    if (!batchMayEncrypt(work.source.size)) {
        return FileOutcome::TooLarge;
    }
    reportProgress(work.progress, 30);
    std::unique_ptr<GroupFileSink> output = work.writer.openFile();
    const FileOutcome sealed =
        sealStandardFile(work.source, kBatchMaxPlainBytes, work.envelopes, work.folderCheck, 2,
                         *output, work.progress, work.bytes);
    if (sealed != FileOutcome::Done) {
        // Every file that cannot be read is unreadable to the batch tool.
        return sealed == FileOutcome::NotRegularFile ? FileOutcome::Unreadable : sealed;
    }
    return work.stage(std::move(output));
}

FileOutcome stageDecryption(const BatchWork& work)
{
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
        work.source, kBatchMaxEncryptedBytes, FileOutcome::LargerThanAnyEncrypted, work.envelopes,
        work.folderCheck, *output, 10, kBatchSteps, work.progress, work.bytes);
    if (opened != FileOutcome::Done) {
        return opened == FileOutcome::NotRegularFile ? FileOutcome::Unreadable : opened;
    }
    return work.stage(std::move(output));
}

using StageFile = FileOutcome (*)(const BatchWork&);

// One file on its own: opened, staged and committed at once.
FileOutcome treatOneFile(StageFile operation, const fs::path& source, const fs::path& target,
                         PasswordKeys& keys, const FileProgress& progress)
{
    const ByteSet folderCheck = keys.folderCheckBlock();
    return treatFileAlone(
        source, target,
        [&](const OpenedFile& opened, const OrderedWriter& writer, const fs::path& name,
            const StageProgress& reported) {
            return operation(BatchWork{opened, writer, name, keys.envelopes(), folderCheck,
                                       reported.positions, reported.bytes});
        },
        StageProgress{progress, {}});
}

RunResult runBatch(const fs::path& from, const fs::path& to, ByteView password,
                   RunObserver& observer, StageFile operation, std::size_t commitGroupFiles,
                   bool encrypting, bool createOutput)
{
    std::optional<PasswordKeys> keys; // made once the files are listed
    const FileRun run{
        .from = from,
        .to = to,
        .groupFiles = commitGroupFiles,
        .createOutput = createOutput,
        .listed =
            [&](const RunFolders& folders, std::span<const fs::path> names) {
                // Both password hashes at once, beside the first files' reads; a decryption
                // takes the key's salt from the first file that has one.
                keys.emplace(runKeys(password, encrypting, folders.from, names));
            },
    };
    RunResult result = runFiles(
        run,
        [&](const OpenedFile& source, const OrderedWriter& writer, const fs::path& name,
            const StageProgress& progress) {
            // The run's keys: the password is hashed once per run.
            const ByteSet folderCheck = keys->folderCheckBlock();
            return operation(BatchWork{source, writer, name, keys->envelopes(), folderCheck,
                                       progress.positions, progress.bytes});
        },
        observer);
    if (keys) {
        keys->wait(); // a hash still under way ends with the run
        result.passwordHashes = keys->hashCount();
    }
    return result;
}

} // namespace

bool batchMayEncrypt(std::uint64_t plainBytes)
{
    return wholeMegabytes(plainBytes) <= kBatchEncryptLimitMegabytes;
}

bool batchMayDecrypt(std::uint64_t encryptedBytes)
{
    return wholeMegabytes(encryptedBytes) <= kBatchDecryptLimitMegabytes;
}

BatchFolders batchFolders(const fs::path& programFolder)
{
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
        fs::create_directory(*folder, error);
        ok = fs::is_directory(*folder, error) && ok;
    }
    return ok;
}

FileOutcome encryptBatchFile(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                             const FileProgress& progress)
{
    return treatOneFile(&stageEncryption, source, target, keys, progress);
}

FileOutcome decryptBatchFile(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                             const FileProgress& progress)
{
    return treatOneFile(&stageDecryption, source, target, keys, progress);
}

bool folderHoldsFiles(const fs::path& folder)
{
    return !listFolderFiles(folder).names.empty();
}

RunResult encryptBatch(const BatchFolders& folders, ByteView password, RunObserver& observer,
                       std::size_t commitGroupFiles, bool createOutput)
{
    return runBatch(folders.plain, folders.encrypted, password, observer, &stageEncryption,
                    commitGroupFiles, true, createOutput);
}

RunResult decryptBatch(const BatchFolders& folders, ByteView password, RunObserver& observer,
                       std::size_t commitGroupFiles, bool createOutput)
{
    return runBatch(folders.encrypted, folders.plain, password, observer, &stageDecryption,
                    commitGroupFiles, false, createOutput);
}

} // namespace corvane
