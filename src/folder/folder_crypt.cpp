#include "folder/folder_crypt.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <system_error>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/file_io.h"
#include "common/unique_fd.h"
#include "filecrypt/encrypted_frame.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kModeMarkerOffset = KIND_MARKER.size();                              // 64
constexpr std::size_t kCheckBlockOffset = kModeMarkerOffset + STANDARD_MODE_MARKER.size(); // 125
constexpr std::size_t kLengthFieldSize = 4;
// The encrypted head of a fast-mode file: an envelope around 0 to HEAD_LENGTH bytes.
constexpr std::size_t kMinStoredHead = kEnvelopeOverhead;
constexpr std::size_t kMaxStoredHead = kEnvelopeOverhead + HEAD_LENGTH;

void report(const FileProgress& progress, int position)
{
    if (progress) {
        progress(position);
    }
}

bool holdsAt(ByteView bytes, std::size_t offset, ByteView piece)
{
    return bytes.size() >= offset && bytes.size() - offset >= piece.size() &&
           std::equal(piece.begin(), piece.end(), bytes.begin() + offset);
}

FileOutcome outcomeOf(ReadStatus status)
{
    switch (status) {
    case ReadStatus::Ok:
        return FileOutcome::Done;
    case ReadStatus::TooLarge:
        return FileOutcome::TooLarge;
    case ReadStatus::NotRegularFile:
        return FileOutcome::NotRegularFile;
    case ReadStatus::Missing:
    case ReadStatus::Unreadable:
        break;
    }
    return FileOutcome::Unreadable;
}

FileOutcome outcomeOf(const WriteResult& result)
{
    switch (result.status) {
    case WriteStatus::Ok:
        return FileOutcome::Done;
    case WriteStatus::TargetNotRegular:
        return FileOutcome::NotRegularFile;
    case WriteStatus::Failed:
        break;
    }
    return FileOutcome::WriteFailed;
}

// Where frame B stands at the front of a file, for a password whose check block is given.
enum class FrameCheck { Matches, NotEncrypted, NotThisMode, WrongPassword, Damaged };

FrameCheck checkFrameB(ByteView bytes, std::string_view modeMarker, ByteView folderCheck)
{
    if (!holdsAt(bytes, 0, asBytes(KIND_MARKER))) {
        return FrameCheck::NotEncrypted;
    }
    if (bytes.size() < kCheckBlockOffset) {
        return FrameCheck::Damaged;
    }
    if (!holdsAt(bytes, kModeMarkerOffset, asBytes(modeMarker))) {
        return FrameCheck::NotThisMode;
    }
    if (bytes.size() < kCheckBlockOffset + folderCheck.size()) {
        return FrameCheck::Damaged;
    }
    if (!holdsAt(bytes, kCheckBlockOffset, folderCheck)) {
        return FrameCheck::WrongPassword;
    }
    return FrameCheck::Matches;
}

FileOutcome outcomeOf(FrameCheck check)
{
    switch (check) {
    case FrameCheck::Matches:
        return FileOutcome::Done;
    case FrameCheck::NotEncrypted:
        return FileOutcome::NotEncrypted;
    case FrameCheck::NotThisMode:
        return FileOutcome::NotThisMode;
    case FrameCheck::WrongPassword:
        return FileOutcome::WrongPassword;
    case FrameCheck::Damaged:
        break;
    }
    return FileOutcome::Damaged;
}

struct FileStart
{
    ReadStatus status = ReadStatus::Unreadable;
    ByteSet bytes;          // up to the requested count
    std::uint64_t size = 0; // of the whole file
};

// Reads the first bytes of a regular file. A symlink is refused rather than followed (a folder
// run never writes through one), and the open does not block on a FIFO swapped in meanwhile.
FileStart readFileStart(const fs::path& path, std::size_t count)
{
    FileStart start;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        start.status = errno == ENOENT  ? ReadStatus::Missing
                       : errno == ELOOP ? ReadStatus::NotRegularFile
                                        : ReadStatus::Unreadable;
        return start;
    }
    struct stat info = {};
    if (::fstat(file.get(), &info) != 0) {
        return start;
    }
    if (!S_ISREG(info.st_mode)) {
        start.status = ReadStatus::NotRegularFile;
        return start;
    }
    start.size = static_cast<std::uint64_t>(info.st_size);
    start.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, start.size)));
    std::size_t filled = 0;
    while (filled < start.bytes.size()) {
        const ssize_t got =
            ::read(file.get(), start.bytes.data() + filled, start.bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            start.bytes.clear();
            return start;
        }
        if (got == 0) {
            break; // the file shrank since fstat
        }
        filled += static_cast<std::size_t>(got);
    }
    start.bytes.resize(filled);
    start.status = ReadStatus::Ok;
    return start;
}

std::array<Byte, kLengthFieldSize> lengthField(std::size_t length)
{
    const auto value = static_cast<std::uint32_t>(length);
    return {static_cast<Byte>(value), static_cast<Byte>(value >> 8), static_cast<Byte>(value >> 16),
            static_cast<Byte>(value >> 24)};
}

std::int64_t readLengthField(ByteView bytes)
{
    const std::uint32_t value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
    return static_cast<std::int32_t>(value);
}

} // namespace

bool standardEncryptionAccepts(std::uint64_t sizeInBytes)
{
    return wholeMegabytes(sizeInBytes) <= kStandardEncryptLimitMb;
}

bool standardDecryptionAccepts(std::uint64_t sizeInBytes)
{
    return wholeMegabytes(sizeInBytes) <= kStandardDecryptLimitMb;
}

FileOutcome encryptFileStandard(const fs::path& source, const fs::path& target, ByteView password,
                                const FileProgress& progress)
{
    const std::optional<std::uint64_t> size = fileSize(source);
    if (size && !standardEncryptionAccepts(*size)) {
        return FileOutcome::TooLarge;
    }
    report(progress, 30);
    // The cap repeats the limit, for a file that grew since it was measured.
    FileContent content =
        readWholeFile(source, largestSizeOfWholeMegabytes(kStandardEncryptLimitMb));
    if (content.status != ReadStatus::Ok) {
        return outcomeOf(content.status);
    }
    const bool encrypted = isEncryptedImage(content.bytes);
    report(progress, 60);
    if (encrypted) {
        return FileOutcome::AlreadyEncrypted;
    }
    ByteSet& payload = content.bytes; // encrypted in place: one copy of the file in memory
    EncryptData(payload, password);
    report(progress, 70);
    fastTransform(payload, asBytes(FOLDER_DATA_KEY));
    report(progress, 80);
    const ByteSet folderCheck = folderCheckBlock(password);
    const std::array<ByteView, 4> parts{asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER),
                                        folderCheck, payload};
    const FileOutcome outcome =
        outcomeOf(writeFileAtomically(target, parts, SymlinkPolicy::Refuse));
    if (outcome == FileOutcome::Done) {
        report(progress, 100);
    }
    return outcome;
}

FileOutcome decryptFileStandard(const fs::path& source, const fs::path& target, ByteView password,
                                const FileProgress& progress)
{
    const std::optional<std::uint64_t> size = fileSize(source);
    if (size && !standardDecryptionAccepts(*size)) {
        return FileOutcome::TooLarge;
    }
    FileContent content =
        readWholeFile(source, largestSizeOfWholeMegabytes(kStandardDecryptLimitMb));
    if (content.status != ReadStatus::Ok) {
        return outcomeOf(content.status);
    }
    report(progress, 20);
    const ByteSet folderCheck = folderCheckBlock(password);
    const FrameCheck frame = checkFrameB(content.bytes, STANDARD_MODE_MARKER, folderCheck);
    report(progress, 30);
    if (frame == FrameCheck::NotEncrypted || frame == FrameCheck::NotThisMode) {
        return outcomeOf(frame);
    }
    report(progress, 40);
    if (frame != FrameCheck::Matches) {
        report(progress, 50);
        return outcomeOf(frame);
    }
    ByteSet& payload = content.bytes; // the frame is cut off in place
    payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(
                                                         kCheckBlockOffset + folderCheck.size()));
    report(progress, 60);
    report(progress, 70);
    fastTransform(payload, asBytes(FOLDER_DATA_KEY));
    report(progress, 80);
    if (!removeAllLayers(payload, password)) {
        return FileOutcome::Damaged;
    }
    report(progress, 90);
    const std::array<ByteView, 1> parts{payload};
    const FileOutcome outcome =
        outcomeOf(writeFileAtomically(target, parts, SymlinkPolicy::Refuse));
    if (outcome == FileOutcome::Done) {
        report(progress, 100);
    }
    return outcome;
}

FileOutcome encryptFileFast(const fs::path& file, ByteView password, const FileProgress& progress)
{
    // Enough to see whether the file already starts with KIND_MARKER; the head is its start.
    FileStart start = readFileStart(file, KIND_MARKER.size());
    if (start.status != ReadStatus::Ok) {
        return outcomeOf(start.status);
    }
    report(progress, 20);
    if (holdsAt(start.bytes, 0, asBytes(KIND_MARKER))) {
        return FileOutcome::AlreadyEncrypted;
    }
    ByteSet head = std::move(start.bytes);
    head.resize(std::min(head.size(), HEAD_LENGTH));
    const std::uint64_t restOffset = head.size();
    report(progress, 50);
    report(progress, 60);
    EncryptData(head, password);
    report(progress, 80);
    const ByteSet folderCheck = folderCheckBlock(password);
    const auto length = lengthField(head.size());
    const std::array<ByteView, 5> parts{asBytes(KIND_MARKER), asBytes(FAST_MODE_MARKER),
                                        folderCheck, length, head};
    const FileOutcome outcome = outcomeOf(
        writeFileAtomically(file, parts, SymlinkPolicy::Refuse, FileTail{file, restOffset}));
    if (outcome == FileOutcome::Done) {
        report(progress, 100);
    }
    return outcome;
}

FileOutcome decryptFileFast(const fs::path& file, ByteView password, const FileProgress& progress)
{
    const ByteSet folderCheck = folderCheckBlock(password);
    const std::size_t lengthOffset = kCheckBlockOffset + folderCheck.size();
    const std::size_t headOffset = lengthOffset + kLengthFieldSize;
    // The whole header, with the longest head the writer stores, lies in the window.
    const FileStart start =
        readFileStart(file, std::max(kFastSearchWindow, headOffset + kMaxStoredHead));
    if (start.status != ReadStatus::Ok) {
        return outcomeOf(start.status);
    }
    report(progress, 20);
    const FrameCheck frame = checkFrameB(start.bytes, FAST_MODE_MARKER, folderCheck);
    report(progress, 30);
    if (frame == FrameCheck::NotEncrypted || frame == FrameCheck::NotThisMode) {
        return outcomeOf(frame);
    }
    report(progress, 40);
    if (frame != FrameCheck::Matches) {
        return outcomeOf(frame);
    }
    if (start.bytes.size() < headOffset) {
        return FileOutcome::Damaged;
    }
    report(progress, 60);
    const std::int64_t storedLength =
        readLengthField(ByteView(start.bytes).subspan(lengthOffset, kLengthFieldSize));
    // Anything but an envelope around at most HEAD_LENGTH bytes is damage: never trust it as
    // an offset.
    if (storedLength < static_cast<std::int64_t>(kMinStoredHead) ||
        storedLength > static_cast<std::int64_t>(kMaxStoredHead) ||
        start.bytes.size() - headOffset < static_cast<std::size_t>(storedLength)) {
        return FileOutcome::Damaged;
    }
    report(progress, 70);
    const std::size_t restOffset = headOffset + static_cast<std::size_t>(storedLength);
    ByteSet head(start.bytes.begin() + static_cast<std::ptrdiff_t>(headOffset),
                 start.bytes.begin() + static_cast<std::ptrdiff_t>(restOffset));
    const LayerResult layer = DecryptData(head, password);
    // The writer wraps the head once; a head shorter than HEAD_LENGTH was a whole file, so
    // nothing may follow it.
    if (layer.status != LayerStatus::Ok || layer.nested || head.size() > HEAD_LENGTH ||
        (head.size() < HEAD_LENGTH && start.size > restOffset)) {
        return FileOutcome::Damaged;
    }
    report(progress, 80);
    report(progress, 90);
    const std::array<ByteView, 1> parts{head};
    const FileOutcome outcome = outcomeOf(
        writeFileAtomically(file, parts, SymlinkPolicy::Refuse, FileTail{file, restOffset}));
    if (outcome == FileOutcome::Done) {
        report(progress, 100);
    }
    return outcome;
}

std::size_t OutcomeTally::skipped() const
{
    std::size_t total = 0;
    for (const std::size_t n : m_counts) {
        total += n;
    }
    return total - done();
}

namespace {

FileOutcome treatFile(const FolderJob& job, const fs::path& name, const FileProgress& progress)
{
    const fs::path source = job.input / name;
    const bool standard = job.mode == FolderMode::Standard;
    if (job.direction == FolderDirection::Encrypt) {
        return standard ? encryptFileStandard(source, job.output / name, job.password, progress)
                        : encryptFileFast(source, job.password, progress);
    }
    return standard ? decryptFileStandard(source, job.output / name, job.password, progress)
                    : decryptFileFast(source, job.password, progress);
}

} // namespace

FolderRunResult runFolderJob(const FolderJob& job, const FolderRunObserver& observer)
{
    FolderRunResult result;
    const bool standard = job.mode == FolderMode::Standard;
    std::error_code error;
    if (standard && !fs::is_directory(job.output, error)) {
        result.status = RunStatus::OutputNotFolder;
        return result;
    }
    removeStaleTemporaryFiles(job.input);
    if (standard) {
        removeStaleTemporaryFiles(job.output);
    }
    const FolderListing listing = listFolderFiles(job.input);
    if (listing.status != ListingStatus::Ok) {
        result.status = listing.status == ListingStatus::NotAFolder ? RunStatus::InputNotFolder
                                                                    : RunStatus::InputUnreadable;
        return result;
    }
    result.status = RunStatus::Ran;
    result.fileCount = listing.names.size();
    if (observer.listed) {
        observer.listed(result.fileCount);
    }
    for (std::size_t index = 0; index < listing.names.size(); ++index) {
        const fs::path& name = listing.names[index];
        if (observer.fileStarted) {
            observer.fileStarted(index, name);
        }
        FileOutcome outcome = FileOutcome::NoMemory;
        try {
            outcome = treatFile(job, name, observer.progress);
        } catch (const std::bad_alloc&) {
            // Outputs are renamed into place only when complete, so the file and its target
            // are as they were: skip it and go on.
        }
        result.tally.add(outcome);
        if (observer.fileFinished) {
            observer.fileFinished(name, outcome);
        }
    }
    return result;
}

} // namespace corvane
