#include "batch/batch_crypt.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <system_error>

#include "cipher/fast_transform.h"
#include "common/file_io.h"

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

// Removes KIND_MARKER, then STANDARD_MODE_MARKER from what is left, then the folder check
// block from what is left, each at its first occurrence. Files we write hold the three at
// the front, which one erase handles without moving the payload three times.
void removeFrame(ByteSet& image, ByteView folderCheck, const ProgressSink& progress)
{
    const ByteSet front =
        joinBytes({asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER), folderCheck});
    if (image.size() >= front.size() && std::equal(front.begin(), front.end(), image.begin())) {
        image.erase(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(front.size()));
        report(progress, 50);
        report(progress, 60);
        return;
    }
    eraseFirst(image, asBytes(KIND_MARKER));
    eraseFirst(image, asBytes(STANDARD_MODE_MARKER));
    report(progress, 50);
    eraseFirst(image, folderCheck);
    report(progress, 60);
}

using FileOperation = std::optional<BatchSkip> (*)(const fs::path&, const fs::path&, ByteView,
                                                   ByteView, const ProgressSink&);

BatchSummary runBatch(const fs::path& from, const fs::path& to, ByteView password,
                      BatchObserver& observer, FileOperation operation)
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
    for (std::size_t i = 0; i < names.size(); ++i) {
        observer.fileStarted(names[i]);
        // A file that needs more memory than there is (a 200 MiB buffer, the password hash)
        // is skipped like any other: outputs are renamed into place only when complete.
        std::optional<BatchSkip> skip = BatchSkip::NoMemory;
        try {
            // Cached after the first file: the password is hashed once per run.
            const ByteSet folderCheck = folderCheckBlock(password);
            skip = operation(from / names[i], to / names[i], password, folderCheck, progress);
        } catch (const std::bad_alloc&) {
        }
        if (skip) {
            ++summary.skipped[static_cast<std::size_t>(*skip)];
        } else {
            ++summary.done;
        }
        observer.fileFinished(i + 1 < names.size() ? &names[i + 1] : nullptr);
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
                                          const ProgressSink& progress)
{
    const std::optional<std::uint64_t> size = fileSize(source);
    if (!size) {
        return BatchSkip::Unreadable;
    }
    if (!batchMayEncrypt(*size)) {
        return BatchSkip::TooLarge;
    }
    report(progress, 30);
    FileContent content = readWholeFile(source, kBatchMaxPlainBytes);
    if (content.status != ReadStatus::Ok) {
        return skipForRead(content.status);
    }
    ByteSet& data = content.bytes;
    const bool encrypted = isEncryptedImage(data);
    report(progress, 60);
    if (encrypted) {
        return BatchSkip::AlreadyEncrypted;
    }
    EncryptData(data, password);
    report(progress, 70);
    EncryptData(data, password, /*nested=*/true);
    report(progress, 80);
    fastTransform(data, asBytes(FOLDER_DATA_KEY));
    report(progress, 90);
    const std::array<ByteView, 4> parts{asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER),
                                        folderCheck, data};
    const std::optional<BatchSkip> skip =
        skipForWrite(writeFileAtomically(target, parts, SymlinkPolicy::Refuse));
    if (!skip) {
        report(progress, 100);
    }
    return skip;
}

std::optional<BatchSkip> openBatchImage(ByteSet& image, ByteView password, ByteView folderCheck,
                                        const ProgressSink& progress)
{
    removeFrame(image, folderCheck, progress);
    fastTransform(image, asBytes(FOLDER_DATA_KEY));
    report(progress, 70);
    const bool opened = removeAllLayers(image, password, [&progress](int removed) {
        if (removed == 1) {
            report(progress, 80);
        }
    });
    if (!opened) {
        return BatchSkip::Damaged;
    }
    report(progress, 90);
    return std::nullopt;
}

std::optional<BatchSkip> decryptBatchFile(const fs::path& source, const fs::path& target,
                                          ByteView password, ByteView folderCheck,
                                          const ProgressSink& progress)
{
    const std::optional<std::uint64_t> size = fileSize(source);
    if (!size) {
        return BatchSkip::Unreadable;
    }
    if (!batchMayDecrypt(*size)) {
        return BatchSkip::TooLarge;
    }
    FileContent content = readWholeFile(source, kBatchMaxEncryptedBytes);
    if (content.status != ReadStatus::Ok) {
        return skipForRead(content.status);
    }
    ByteSet& data = content.bytes;
    report(progress, 10);
    const bool framed = containsBytes(data, asBytes(KIND_MARKER)) &&
                        containsBytes(data, asBytes(STANDARD_MODE_MARKER));
    report(progress, 20);
    if (!framed) {
        return BatchSkip::NotBatchFile;
    }
    const bool matches = containsBytes(data, folderCheck);
    report(progress, 30);
    if (!matches) {
        report(progress, 40);
        return BatchSkip::WrongPassword;
    }
    if (const std::optional<BatchSkip> skip =
            openBatchImage(data, password, folderCheck, progress)) {
        return skip;
    }
    const std::array<ByteView, 1> parts{data};
    const std::optional<BatchSkip> skip =
        skipForWrite(writeFileAtomically(target, parts, SymlinkPolicy::Refuse));
    if (!skip) {
        report(progress, 100);
    }
    return skip;
}

bool folderHoldsFiles(const fs::path& folder)
{
    return !listFolderFiles(folder).names.empty();
}

BatchSummary encryptBatch(const BatchFolders& folders, ByteView password, BatchObserver& observer)
{
    return runBatch(folders.plain, folders.encrypted, password, observer, &encryptBatchFile);
}

BatchSummary decryptBatch(const BatchFolders& folders, ByteView password, BatchObserver& observer)
{
    return runBatch(folders.encrypted, folders.plain, password, observer, &decryptBatchFile);
}

} // namespace corvane
