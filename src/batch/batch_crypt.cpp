#include "batch/batch_crypt.h"

#include <algorithm>
#include <future>
#include <numeric>
#include <system_error>

#include "common/file_read.h"
#include "common/file_size.h"
#include "common/file_write.h"
#include "common/outcome.h"
#include "common/write_result.h"
#include "folder/folder_crypt.h"
#include "folder/grouped_run.h"
#include "format/created_folder.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

BatchSkip skipForRead(ReadStatus status)
{
    return status == ReadStatus::TooLarge ? BatchSkip::TooLarge : BatchSkip::Unreadable;
}

std::optional<BatchSkip> skipForWrite(const WriteResult& result)
{
    switch (result.status) {
    case WriteStatus::Ok:
        return std::nullopt;
    case WriteStatus::TargetNotRegular:
        return BatchSkip::TargetNotRegular;
    case WriteStatus::TargetChanged:
        return BatchSkip::ChangedDuringRun;
    case WriteStatus::Failed:
        break;
    }
    return isNoSpaceError(result.error) ? BatchSkip::NoSpace : BatchSkip::WriteFailed;
}

// The batch tool's progress positions while a file is opened.
constexpr StandardImageSteps kBatchSteps{20, 30, 40, 50, 60, 70, 80, 90};

// One file of a run: its source opened once, its output staged in the output folder's writer.
struct BatchWork
{
    const OpenedFile& source;
    const OrderedWriter& writer;
    const fs::path& name;
    ByteView password;
    ByteView folderCheck;
    const FileProgress& progress;

    // The output is never more readable than the file it is made from, and made only of a
    // file that did not change while it was read.
    std::optional<BatchSkip> stage(std::span<const ByteView> parts) const
    {
        if (!unchangedSinceOpened(source)) {
            return BatchSkip::ChangedDuringRun;
        }
        const std::optional<BatchSkip> skip =
            skipForWrite(writer.stage(name, parts, std::nullopt, std::nullopt, source.permissions,
                                      ModeRule::NoWiderThanSource));
        if (!skip) {
            reportProgress(progress, 100);
        }
        return skip;
    }
};

std::optional<BatchSkip> stageEncryption(const BatchWork& work)
{
    if (work.source.status != ReadStatus::Ok) {
        return BatchSkip::Unreadable;
    }
    if (!batchMayEncrypt(work.source.size)) {
        return BatchSkip::TooLarge;
    }
    reportProgress(work.progress, 30);
    FileContent content = readOpenedFile(work.source, kBatchMaxPlainBytes);
    if (content.status != ReadStatus::Ok) {
        return skipForRead(content.status);
    }
    ByteSet& data = content.bytes;
    const bool encrypted = isEncryptedImage(data);
    reportProgress(work.progress, 60);
    if (encrypted) {
        return BatchSkip::AlreadyEncrypted;
    }
    sealStandardPayload(data, work.password, 2, work.progress);
    return work.stage(standardImageParts(work.folderCheck, data));
}

std::optional<BatchSkip> stageDecryption(const BatchWork& work)
{
    if (work.source.status != ReadStatus::Ok) {
        return BatchSkip::Unreadable;
    }
    if (!batchMayDecrypt(work.source.size)) {
        return BatchSkip::TooLarge;
    }
    // Within the limit but larger than any file encryption writes: no batch file.
    if (work.source.size > kBatchMaxEncryptedBytes) {
        return BatchSkip::LargerThanAnyBatchFile;
    }
    FileContent content = readOpenedFile(work.source, kBatchMaxEncryptedBytes);
    if (content.status != ReadStatus::Ok) {
        // It grew past the largest batch file since it was opened.
        return content.status == ReadStatus::TooLarge ? BatchSkip::LargerThanAnyBatchFile
                                                      : BatchSkip::Unreadable;
    }
    ByteSet& data = content.bytes;
    reportProgress(work.progress, 10);
    switch (openStandardImage(data, work.password, work.folderCheck, work.progress, kBatchSteps)) {
    case StandardImageStatus::Opened:
        break;
    case StandardImageStatus::NotEncrypted:
    case StandardImageStatus::NotStandardMode:
        return BatchSkip::NotBatchFile;
    case StandardImageStatus::WrongPassword:
        return BatchSkip::WrongPassword;
    case StandardImageStatus::Damaged:
        return BatchSkip::Damaged;
    }
    const std::array<ByteView, 1> parts{data};
    return work.stage(parts);
}

using StageFile = std::optional<BatchSkip> (*)(const BatchWork&);

// What became of one file of a run: nothing (written) or why it was skipped.
struct Result
{
    std::optional<BatchSkip> skip;
};

Result resultOfWrite(const WriteResult& written)
{
    return {skipForWrite(written)};
}

// A stage's answer as a run needs it: nullopt once the output is staged.
std::optional<Result> skipped(std::optional<BatchSkip> skip)
{
    return skip ? std::optional<Result>(Result{skip}) : std::nullopt;
}

// One file on its own: opened, staged and committed at once.
std::optional<BatchSkip> treatOneFile(StageFile operation, const fs::path& source,
                                      const fs::path& target, ByteView password,
                                      ByteView folderCheck, const FileProgress& progress)
{
    return treatFileAlone<Result>(
               source, target,
               [&](const OpenedFile& opened, const OrderedWriter& writer, const fs::path& name) {
                   return skipped(
                       operation(BatchWork{opened, writer, name, password, folderCheck, progress}));
               },
               &resultOfWrite)
        .skip;
}

BatchSummary runBatch(const fs::path& from, const fs::path& to, ByteView password,
                      BatchObserver& observer, StageFile operation, std::size_t commitGroupFiles,
                      bool encrypting, bool createOutput)
{
    BatchSummary summary;
    std::error_code error;
    CreatedFolders created;
    if (createOutput && !fs::exists(fs::symlink_status(to, error)) && !created.create(to)) {
        summary.outputCreated = false;
        observer.filesListed(0);
        return summary;
    }
    // A folder made for the run that holds nothing of it is not left behind.
    struct RemoveIfUnused
    {
        CreatedFolders& created;
        const BatchSummary& summary;
        ~RemoveIfUnused()
        {
            if (summary.done == 0) {
                created.removeIfEmpty();
            }
        }
    } removeIfUnused{created, summary};
    const std::vector<fs::path>* names = nullptr;
    std::future<void> hashes; // waited for, at the latest, when the run returns
    const FolderListing listing = runListedFiles<Result>(
        from, to, commitGroupFiles, Result{BatchSkip::NoMemory},
        [&](const std::vector<fs::path>& listed, const RunFolders& folders) {
            names = &listed;
            summary.listed = listed.size();
            observer.filesListed(listed.size());
            // Both password hashes at once, beside the first files' reads; a decryption takes
            // the key's salt from the first file that has one.
            if (!listed.empty()) {
                hashes = prepareRunHashes(encrypting, folders.from, listed, password);
            }
        },
        [&](std::size_t, const fs::path& name) { observer.fileStarted(name); },
        [&](int percent) { observer.progressChanged(percent); },
        [&](const OpenedFile& source, const OrderedWriter& writer, const fs::path& name,
            const FileProgress& progress) {
            // Cached after the first file: the password is hashed once per run.
            const ByteSet folderCheck = folderCheckBlock(password);
            return skipped(
                operation(BatchWork{source, writer, name, password, folderCheck, progress}));
        },
        &resultOfWrite,
        [&](std::size_t i, const Result& result) {
            if (result.skip) {
                ++summary.skipped[static_cast<std::size_t>(*result.skip)];
            } else {
                ++summary.done;
            }
            observer.fileFinished(i + 1 < names->size() ? &(*names)[i + 1] : nullptr);
        });
    summary.listing = listing.status;
    if (listing.status != ListingStatus::Ok) {
        observer.filesListed(0);
    }
    return summary;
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

std::size_t BatchSummary::skippedTotal() const
{
    return std::accumulate(skipped.begin(), skipped.end(), std::size_t{0});
}

std::optional<BatchSkip> encryptBatchFile(const fs::path& source, const fs::path& target,
                                          ByteView password, ByteView folderCheck,
                                          const FileProgress& progress)
{
    return treatOneFile(&stageEncryption, source, target, password, folderCheck, progress);
}

std::optional<BatchSkip> decryptBatchFile(const fs::path& source, const fs::path& target,
                                          ByteView password, ByteView folderCheck,
                                          const FileProgress& progress)
{
    return treatOneFile(&stageDecryption, source, target, password, folderCheck, progress);
}

bool folderHoldsFiles(const fs::path& folder)
{
    return !listFolderFiles(folder).names.empty();
}

BatchSummary encryptBatch(const BatchFolders& folders, ByteView password, BatchObserver& observer,
                          std::size_t commitGroupFiles, bool createOutput)
{
    return runBatch(folders.plain, folders.encrypted, password, observer, &stageEncryption,
                    commitGroupFiles, true, createOutput);
}

BatchSummary decryptBatch(const BatchFolders& folders, ByteView password, BatchObserver& observer,
                          std::size_t commitGroupFiles, bool createOutput)
{
    return runBatch(folders.encrypted, folders.plain, password, observer, &stageDecryption,
                    commitGroupFiles, false, createOutput);
}

} // namespace corvane
