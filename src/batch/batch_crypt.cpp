#include "batch/batch_crypt.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <system_error>

#include "cipher/fast_transform.h"
#include "common/file_io.h"
#include "folder/folder_crypt.h"
#include "folder/grouped_run.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

void report(const ProgressSink& progress, int percent)
{
    if (progress) {
        progress(percent);
    }
}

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
    case WriteStatus::Failed:
        break;
    }
    return BatchSkip::WriteFailed;
}

// The batch tool's progress positions while a file is opened.
constexpr StandardImageSteps kBatchSteps{20, 30, 40, 50, 60, 70, 80, 90};

// One file of a run: its source opened once, its output staged in the output folder's writer.
struct BatchWork
{
    const OpenedFile& source;
    FileGroupWriter& writer;
    const fs::path& name;
    ByteView password;
    ByteView folderCheck;
    const ProgressSink& progress;

    std::optional<BatchSkip> stage(std::span<const ByteView> parts,
                                   std::optional<unsigned> newFileMode = std::nullopt) const
    {
        const std::optional<BatchSkip> skip =
            skipForWrite(writer.stage(name, parts, std::nullopt, std::nullopt, newFileMode));
        if (!skip) {
            report(progress, 100);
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
    report(work.progress, 30);
    FileContent content = readOpenedFile(work.source, kBatchMaxPlainBytes);
    if (content.status != ReadStatus::Ok) {
        return skipForRead(content.status);
    }
    ByteSet& data = content.bytes;
    const bool encrypted = isEncryptedImage(data);
    report(work.progress, 60);
    if (encrypted) {
        return BatchSkip::AlreadyEncrypted;
    }
    EncryptData(data, work.password);
    report(work.progress, 70);
    EncryptData(data, work.password, /*nested=*/true);
    report(work.progress, 80);
    fastTransform(data, asBytes(FOLDER_DATA_KEY));
    report(work.progress, 90);
    const std::array<ByteView, 4> parts{asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER),
                                        work.folderCheck, data};
    return work.stage(parts);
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
    report(work.progress, 10);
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
    // A new plain file is no more readable than the file it comes from, as cp makes it.
    return work.stage(parts, work.source.permissions);
}

using StageFile = std::optional<BatchSkip> (*)(const BatchWork&);

// One file on its own: opened, staged and committed at once.
std::optional<BatchSkip> treatOneFile(StageFile operation, const fs::path& source,
                                      const fs::path& target, ByteView password,
                                      ByteView folderCheck, const ProgressSink& progress)
{
    const OpenedFile opened = openRegularFile(source);
    FileGroupWriter writer(target.has_parent_path() ? target.parent_path() : fs::path("."));
    const fs::path name = target.filename();
    if (const std::optional<BatchSkip> skip =
            operation(BatchWork{opened, writer, name, password, folderCheck, progress})) {
        return skip;
    }
    return skipForWrite(writer.commit().front());
}

BatchSummary runBatch(const fs::path& from, const fs::path& to, ByteView password,
                      BatchObserver& observer, StageFile operation, std::size_t commitGroupFiles)
{
    // Leftovers of an interrupted run are ours and never user data.
    removeStaleTemporaryFiles(from);
    removeStaleTemporaryFiles(to);
    const FolderListing listing = listFolderFiles(from);
    const std::vector<fs::path>& names = listing.names;
    BatchSummary summary;
    summary.listing = listing.status;
    summary.listed = names.size();
    observer.filesListed(names.size());
    if (names.empty()) {
        return summary;
    }
    const ProgressSink progress = [&observer](int percent) {
        observer.progressChanged(percent);
    };
    // What became of one file: nothing (written) or why it was skipped.
    struct Result
    {
        std::optional<BatchSkip> skip;
    };
    FileGroupWriter writer(to);
    runInGroups<Result>(
        names.size(), writer, commitGroupFiles,
        [&](std::size_t i) -> std::optional<Result> {
            observer.fileStarted(names[i]);
            // A file that needs more memory than there is (a 200 MiB buffer, the password
            // hash) is skipped like any other: outputs are renamed into place only when
            // complete.
            std::optional<BatchSkip> skip = BatchSkip::NoMemory;
            try {
                // Cached after the first file: the password is hashed once per run.
                const ByteSet folderCheck = folderCheckBlock(password);
                const OpenedFile source = openRegularFile(from / names[i]);
                skip =
                    operation(BatchWork{source, writer, names[i], password, folderCheck, progress});
            } catch (const std::bad_alloc&) {
            }
            return skip ? std::optional<Result>(Result{skip}) : std::nullopt;
        },
        [](const WriteResult& written) { return Result{skipForWrite(written)}; },
        [&](std::size_t i, const Result& result) {
            if (result.skip) {
                ++summary.skipped[static_cast<std::size_t>(*result.skip)];
            } else {
                ++summary.done;
            }
            observer.fileFinished(i + 1 < names.size() ? &names[i + 1] : nullptr);
        });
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
                                          const ProgressSink& progress)
{
    return treatOneFile(&stageEncryption, source, target, password, folderCheck, progress);
}

std::optional<BatchSkip> decryptBatchFile(const fs::path& source, const fs::path& target,
                                          ByteView password, ByteView folderCheck,
                                          const ProgressSink& progress)
{
    return treatOneFile(&stageDecryption, source, target, password, folderCheck, progress);
}

bool folderHoldsFiles(const fs::path& folder)
{
    return !listFolderFiles(folder).names.empty();
}

BatchSummary encryptBatch(const BatchFolders& folders, ByteView password, BatchObserver& observer,
                          std::size_t commitGroupFiles)
{
    // Every file needs the same two password hashes (check block, envelope key): both at once.
    if (folderHoldsFiles(folders.plain)) {
        prepareEncryptionHashes(password, password);
    }
    return runBatch(folders.plain, folders.encrypted, password, observer, &stageEncryption,
                    commitGroupFiles);
}

BatchSummary decryptBatch(const BatchFolders& folders, ByteView password, BatchObserver& observer,
                          std::size_t commitGroupFiles)
{
    // Both hashes at once, the key's salt taken from the first file that has one.
    prepareFrameBDecryption(folders.encrypted, listFolderFiles(folders.encrypted).names, password);
    return runBatch(folders.encrypted, folders.plain, password, observer, &stageDecryption,
                    commitGroupFiles);
}

} // namespace corvane
