/*
 * Does the folder tab's per-file work in two modes and runs it over a folder. Each stage function
 * takes a FileWork holding the opened source, the keys, the writer and the progress. It checks the
 * read status and the limits, then hands its output to work.stage. Standard mode streams the whole
 * file through sealStandardFile or openStandardFile into a writer file. Fast mode writes only the
 * frame header and the head, and passes the rest as a FileTail read from the same descriptor. The
 * single-file entry points and runFolderJob pick one of the four stages for treatKeyedFile or
 * runKeyedFiles to drive.
 */
#include "folder/folder_crypt.h"

#include <algorithm>
#include <array>
#include <optional>

#include "cipher/data_encryption.h"
#include "common/file_read.h"
#include "common/file_size.h"
#include "format/encrypted_frame.h"
#include "format/frame_head.h"
#include "runs/grouped_run.h"
#include "runs/standard_file.h"

namespace corvane {

namespace fs = std::filesystem;

bool standardEncryptionAccepts(std::uint64_t sizeInBytes)
{
    // The limit applies to the count that wholeMegabytes returns, not to the raw byte size.
    return wholeMegabytes(sizeInBytes) <= kStandardEncryptLimitMb;
}

bool standardDecryptionAccepts(std::uint64_t sizeInBytes)
{
    return wholeMegabytes(sizeInBytes) <= kStandardDecryptLimitMb;
}

namespace {

// The folder tab's progress positions while a standard file is opened.
constexpr StandardImageSteps kFolderSteps{30, 40, 50, 60, 70, 80, -1, 90};

FileOutcome stageStandardEncryption(const FileWork& work)
{
    if (work.source.status != ReadStatus::Ok) {
        return outcomeOfRead(work.source.status);
    }
    // The size checked is the one read with the opened source, before any output is opened.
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
    // Unlike sealing, the opener is told which outcome to give when the cap is exceeded. It starts
    // from progress 20 and uses the folder tab's step positions.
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
    // A file that already carries the marker is refused, so fast mode never wraps its own output a
    // second time.
    if (startsWithKindMarker(start.bytes)) {
        return FileOutcome::AlreadyEncrypted;
    }
    ByteSet head = std::move(start.bytes);
    // restOffset equals the number of bytes kept as the head, so the tail copied unchanged starts
    // exactly where the encrypted head ends.
    head.resize(std::min(head.size(), HEAD_LENGTH));
    const std::uint64_t restOffset = head.size();
    reportProgress(work.progress, 50);
    reportProgress(work.progress, 60);
    EncryptData(head, work.keys.envelopes());
    reportProgress(work.progress, 80);
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    const ByteSet frame =
        writeFrameBHead({FrameBMode::Fast, folderCheck, static_cast<std::uint32_t>(head.size())});
    const std::array<ByteView, 2> parts{frame, head};
    // The frame comes first, then the encrypted head, then the rest of the file from restOffset
    // on, read through the same descriptor.
    return work.stage(parts, FileTail{work.source.fd.get(), restOffset});
}

FileOutcome stageFastDecryption(const FileWork& work)
{
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    // Laid out only to learn where the fields fall for this check block; no file bytes go into it.
    const FrameBHead laidOut{FrameBMode::Fast, folderCheck};
    // The whole header, with the longest head the writer stores, lies in the window.
    const FileContent start = readFileHead(
        work.source, std::max(kFastSearchWindow, laidOut.envelopeAt() + kLongestFastHead));
    if (start.status != ReadStatus::Ok) {
        return outcomeOfRead(start.status);
    }
    reportProgress(work.progress, 20);
    const FrameBRead read = readFrameBHead(start.bytes, laidOut.checkBlockBytes());
    const FrameStatus frame = judgeFrameBHead(read, FrameBMode::Fast, folderCheck);
    reportProgress(work.progress, 30);
    // A file not in frame B, or in the other mode, stops before the bar reaches 40; other unopened
    // frames stop just after it.
    if (frame == FrameStatus::NotEncrypted || frame == FrameStatus::OtherMode) {
        return fileOutcomeOf(frame);
    }
    reportProgress(work.progress, 40);
    if (frame != FrameStatus::Opened) {
        return fileOutcomeOf(frame);
    }
    // A file that ends inside the length field stops here; one whose field holds no length
    // of a head our writer stores, once the field is read.
    if (read.missing == FrameBField::LengthField && read.cut) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 60);
    if (!read.holds(FrameBField::LengthField)) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 70);
    // The file size is passed along with the head's position; an empty result means the head could
    // not be opened, and the file counts as damaged.
    const std::optional<ByteSet> head =
        openFastHead(start.bytes, read.head, work.source.size, work.keys.envelopes());
    if (!head) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 80);
    reportProgress(work.progress, 90);
    const std::array<ByteView, 1> parts{*head};
    // Only the decrypted head is written; the plain rest follows from where the stored head ends.
    return work.stage(parts, FileTail{work.source.fd.get(), read.head.restAt()});
}

} // namespace

FileOutcome encryptFileStandard(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                                const FileProgress& progress)
{
    return treatKeyedFile(&stageStandardEncryption, source, target, keys, InPlace::SameFolder,
                          progress);
}

FileOutcome decryptFileStandard(const fs::path& source, const fs::path& target, PasswordKeys& keys,
                                const FileProgress& progress)
{
    return treatKeyedFile(&stageStandardDecryption, source, target, keys, InPlace::SameFolder,
                          progress);
}

FileOutcome encryptFileFast(const fs::path& file, PasswordKeys& keys, const FileProgress& progress)
{
    // Source and target are the same path, because fast mode always rewrites the file in place.
    return treatKeyedFile(&stageFastEncryption, file, file, keys, InPlace::Always, progress);
}

FileOutcome decryptFileFast(const fs::path& file, PasswordKeys& keys, const FileProgress& progress)
{
    return treatKeyedFile(&stageFastDecryption, file, file, keys, InPlace::Always, progress);
}

RunResult runFolderJob(const FolderJob& job, RunObserver& observer)
{
    const bool standard = job.mode == FolderMode::Standard;
    const bool encrypt = job.direction == FolderDirection::Encrypt;
    const FileWorkStage stage =
        standard ? (encrypt ? &stageStandardEncryption : &stageStandardDecryption)
                 : (encrypt ? &stageFastEncryption : &stageFastDecryption);
    const KeyedRun run{
        .files = {.from = job.input,
                  .to = standard ? job.output : job.input,
                  .groupFiles = job.commitGroupFiles,
                  .createOutput = standard && job.createOutput,
                  .outputMustBeFolder = standard},
        .password = job.password,
        .encrypting = encrypt,
        .inPlace = standard ? InPlace::SameFolder : InPlace::Always,
        .keys = job.keys,
    };
    return runKeyedFiles(run, stage, observer);
}

RunResult runFolderJob(const FolderJob& job)
{
    // A default observer gives the same run without reports.
    RunObserver silent;
    return runFolderJob(job, silent);
}

} // namespace corvane
