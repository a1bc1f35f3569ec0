#include "folder/folder_crypt.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/direct_write.h"
#include "common/file_read.h"
#include "common/file_size.h"
#include "common/file_version.h"
#include "common/little_endian.h"
#include "common/unique_fd.h"
#include "common/write_result.h"
#include "format/encrypted_frame.h"
#include "format/grouped_run.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kModeMarkerOffset = FRAME_B_MODE_AT;
constexpr std::size_t kCheckBlockOffset = FRAME_B_CHECK_AT;
constexpr std::size_t kLengthFieldSize = FAST_LENGTH_FIELD_SIZE;
// The longest encrypted head of a fast-mode file: an envelope around HEAD_LENGTH bytes.
constexpr std::size_t kMaxStoredHead = envelopeSize(HEAD_LENGTH);

bool holdsAt(ByteView bytes, std::size_t offset, ByteView piece)
{
    return bytes.size() >= offset && bytes.size() - offset >= piece.size() &&
           std::equal(piece.begin(), piece.end(), bytes.begin() + offset);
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

std::array<Byte, kLengthFieldSize> lengthField(std::size_t length)
{
    std::array<Byte, kLengthFieldSize> field{};
    storeLe32(field, static_cast<std::uint32_t>(length));
    return field;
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

namespace {

// The folder tab's progress positions while a standard file is opened.
constexpr StandardImageSteps kFolderSteps{30, 40, 50, 60, 70, 80, -1, 90};

// One file of a run: its source opened once, its output staged in the writer of the output
// folder. `inPlace`: the output replaces the source itself, and only while it is still the
// file that was read.
struct FileWork
{
    const OpenedFile& source;
    const OrderedWriter& writer;
    const fs::path& name;
    bool inPlace;
    PasswordKeys& keys;
    const FileProgress& progress;
    const StepBytesProgress& bytes;

    std::optional<FileVersion> replaces() const
    {
        return inPlace ? std::optional<FileVersion>(source.version) : std::nullopt;
    }
    // The output is never more readable than the file it is made from. It is staged only if
    // the source did not change while it was read; one that replaces the source is put in
    // place only if the source is still unchanged then.
    FileOutcome stage(std::span<const ByteView> parts,
                      const std::optional<FileTail>& tail = std::nullopt) const
    {
        if (!unchangedSinceOpened(source)) {
            return FileOutcome::ChangedDuringRun;
        }
        const FileOutcome outcome =
            outcomeOfWrite(writer.stage(name, parts, tail, replaces(), source.permissions));
        if (outcome == FileOutcome::Done) {
            reportProgress(progress, 100);
        }
        return outcome;
    }
    // The same for an output streamed into a file of the output folder (writer.openFile()).
    FileOutcome stage(std::unique_ptr<GroupFileSink> file) const
    {
        if (!unchangedSinceOpened(source)) {
            return FileOutcome::ChangedDuringRun;
        }
        const FileOutcome outcome =
            outcomeOfWrite(writer.stage(name, std::move(file), replaces(), source.permissions));
        if (outcome == FileOutcome::Done) {
            reportProgress(progress, 100);
        }
        return outcome;
    }
};

FileOutcome stageStandardEncryption(const FileWork& work)
{
    if (work.source.status != ReadStatus::Ok) {
        return outcomeOfRead(work.source.status);
    }
    if (!standardEncryptionAccepts(work.source.size)) {
        return FileOutcome::TooLarge;
    }
    reportProgress(work.progress, 30);
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    std::unique_ptr<GroupFileSink> output = work.writer.openFile();
    // The cap repeats the limit, for a file that grew since it was opened.
    const FileOutcome sealed =
        sealStandardFile(work.source, largestSizeOfWholeMegabytes(kStandardEncryptLimitMb),
                         work.keys.envelopes(), folderCheck, 1, *output, work.progress, work.bytes);
    if (sealed != FileOutcome::Done) {
        return sealed;
    }
    return work.stage(std::move(output));
}

FileOutcome stageStandardDecryption(const FileWork& work)
{
    if (work.source.status != ReadStatus::Ok) {
        return outcomeOfRead(work.source.status);
    }
    if (!standardDecryptionAccepts(work.source.size)) {
        return FileOutcome::TooLarge;
    }
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    std::unique_ptr<GroupFileSink> output = work.writer.openFile();
    const FileOutcome opened = openStandardFile(
        work.source, largestSizeOfWholeMegabytes(kStandardDecryptLimitMb), FileOutcome::TooLarge,
        work.keys.envelopes(), folderCheck, *output, 20, kFolderSteps, work.progress, work.bytes);
    if (opened != FileOutcome::Done) {
        return opened;
    }
    return work.stage(std::move(output));
}

FileOutcome stageFastEncryption(const FileWork& work)
{
    // Enough to see whether the file already starts with KIND_MARKER; the head is its start.
    FileContent start = readFileHead(work.source, KIND_MARKER.size());
    if (start.status != ReadStatus::Ok) {
        return outcomeOfRead(start.status);
    }
    reportProgress(work.progress, 20);
    if (holdsAt(start.bytes, 0, asBytes(KIND_MARKER))) {
        return FileOutcome::AlreadyEncrypted;
    }
    ByteSet head = std::move(start.bytes);
    head.resize(std::min(head.size(), HEAD_LENGTH));
    const std::uint64_t restOffset = head.size();
    reportProgress(work.progress, 50);
    reportProgress(work.progress, 60);
    EncryptData(head, work.keys.envelopes());
    reportProgress(work.progress, 80);
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    const auto length = lengthField(head.size());
    const std::array<ByteView, 5> parts{asBytes(KIND_MARKER), asBytes(FAST_MODE_MARKER),
                                        folderCheck, length, head};
    return work.stage(parts, FileTail{work.source.fd.get(), restOffset});
}

FileOutcome stageFastDecryption(const FileWork& work)
{
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    const std::size_t lengthOffset = kCheckBlockOffset + folderCheck.size();
    const std::size_t headOffset = lengthOffset + kLengthFieldSize;
    // The whole header, with the longest head the writer stores, lies in the window.
    const FileContent start =
        readFileHead(work.source, std::max(kFastSearchWindow, headOffset + kMaxStoredHead));
    if (start.status != ReadStatus::Ok) {
        return outcomeOfRead(start.status);
    }
    reportProgress(work.progress, 20);
    const FrameCheck frame = checkFrameB(start.bytes, FAST_MODE_MARKER, folderCheck);
    reportProgress(work.progress, 30);
    if (frame == FrameCheck::NotEncrypted || frame == FrameCheck::NotThisMode) {
        return outcomeOf(frame);
    }
    reportProgress(work.progress, 40);
    if (frame != FrameCheck::Matches) {
        return outcomeOf(frame);
    }
    if (start.bytes.size() < headOffset) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 60);
    const std::optional<std::size_t> storedLength = fastStoredHeadLength(start.bytes, lengthOffset);
    if (!storedLength) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 70);
    const std::size_t restOffset = headOffset + *storedLength;
    ByteSet head(start.bytes.begin() + static_cast<std::ptrdiff_t>(headOffset),
                 start.bytes.begin() + static_cast<std::ptrdiff_t>(restOffset));
    const LayerResult layer = DecryptData(head, work.keys.envelopes());
    // The writer wraps the head once; a head shorter than HEAD_LENGTH was a whole file, so
    // nothing may follow it.
    if (layer.status != LayerStatus::Ok || layer.nested || head.size() > HEAD_LENGTH ||
        (head.size() < HEAD_LENGTH && work.source.size > restOffset)) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 80);
    reportProgress(work.progress, 90);
    const std::array<ByteView, 1> parts{head};
    return work.stage(parts, FileTail{work.source.fd.get(), restOffset});
}

using StageFile = FileOutcome (*)(const FileWork&);

bool sameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

// One file on its own: opened, staged and committed at once.
FileOutcome treatOneFile(StageFile operation, const fs::path& source, const fs::path& target,
                         PasswordKeys& keys, const FileProgress& progress)
{
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::path sourceFolder = source.has_parent_path() ? source.parent_path() : fs::path(".");
    const bool inPlace = target.filename() == source.filename() && sameFolder(folder, sourceFolder);
    return treatFileAlone(
        source, target,
        [&](const OpenedFile& opened, const OrderedWriter& writer, const fs::path& name,
            const StageProgress& reported) {
            return operation(
                FileWork{opened, writer, name, inPlace, keys, reported.positions, reported.bytes});
        },
        StageProgress{progress, {}});
}

} // namespace

FileOutcome encryptFileStandard(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                                const FileProgress& progress)
{
    return treatOneFile(&stageStandardEncryption, source, target, keys, progress);
}

FileOutcome decryptFileStandard(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                                const FileProgress& progress)
{
    return treatOneFile(&stageStandardDecryption, source, target, keys, progress);
}

FileOutcome encryptFileFast(const fs::path& file, PasswordKeys& keys, const FileProgress& progress)
{
    return treatOneFile(&stageFastEncryption, file, file, keys, progress);
}

FileOutcome decryptFileFast(const fs::path& file, PasswordKeys& keys, const FileProgress& progress)
{
    return treatOneFile(&stageFastDecryption, file, file, keys, progress);
}

RunResult runFolderJob(const FolderJob& job, RunObserver& observer)
{
    const bool standard = job.mode == FolderMode::Standard;
    const bool encrypt = job.direction == FolderDirection::Encrypt;
    const StageFile operation =
        standard ? (encrypt ? &stageStandardEncryption : &stageStandardDecryption)
                 : (encrypt ? &stageFastEncryption : &stageFastDecryption);
    bool inPlace = !standard;            // a standard run whose output folder is its input, too
    std::optional<PasswordKeys> ownKeys; // made once the files are listed
    PasswordKeys* keys = job.keys;
    const FileRun run{
        .from = job.input,
        .to = standard ? job.output : job.input,
        .groupFiles = job.commitGroupFiles,
        .createOutput = standard && job.createOutput,
        .outputMustBeFolder = standard,
        .listed =
            [&](const RunFolders& folders, std::span<const fs::path> names) {
                inPlace = inPlace || folders.same;
                // Every file needs the same two password hashes (check block, envelope key):
                // both at once, beside the first files' reads. A decryption takes the key's
                // salt from the first file.
                if (!keys) {
                    keys = &ownKeys.emplace(runKeys(job.password, encrypt, folders.from, names));
                }
            },
    };
    RunResult result = runFiles(
        run,
        [&](const OpenedFile& source, const OrderedWriter& writer, const fs::path& name,
            const StageProgress& progress) {
            return operation(
                FileWork{source, writer, name, inPlace, *keys, progress.positions, progress.bytes});
        },
        observer);
    if (keys) {
        keys->wait(); // a hash still under way ends with the run
        result.passwordHashes = keys->hashCount();
    }
    return result;
}

RunResult runFolderJob(const FolderJob& job)
{
    RunObserver silent;
    return runFolderJob(job, silent);
}

} // namespace corvane
