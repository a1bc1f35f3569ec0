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
#include "common/unique_fd.h"
#include "common/write_result.h"
#include "format/encrypted_frame.h"
#include "format/frame_head.h"
#include "format/grouped_run.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

FileOutcome outcomeOf(FrameBVerdict verdict)
{
    switch (verdict) {
    case FrameBVerdict::Matches:
        return FileOutcome::Done;
    case FrameBVerdict::NotEncrypted:
        return FileOutcome::NotEncrypted;
    case FrameBVerdict::OtherMode:
        return FileOutcome::NotThisMode;
    case FrameBVerdict::WrongPassword:
        return FileOutcome::WrongPassword;
    case FrameBVerdict::Cut:
        break;
    }
    return FileOutcome::Damaged;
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
    if (startsWithKindMarker(start.bytes)) {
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
    const ByteSet frame =
        writeFrameBHead({FrameBMode::Fast, folderCheck, static_cast<std::uint32_t>(head.size())});
    const std::array<ByteView, 2> parts{frame, head};
    return work.stage(parts, FileTail{work.source.fd.get(), restOffset});
}

FileOutcome stageFastDecryption(const FileWork& work)
{
    const ByteSet folderCheck = work.keys.folderCheckBlock();
    const FrameBHead laidOut{FrameBMode::Fast, folderCheck};
    // The whole header, with the longest head the writer stores, lies in the window.
    const FileContent start = readFileHead(
        work.source, std::max(kFastSearchWindow, laidOut.envelopeAt() + kLongestFastHead));
    if (start.status != ReadStatus::Ok) {
        return outcomeOfRead(start.status);
    }
    reportProgress(work.progress, 20);
    const FrameBRead read = readFrameBHead(start.bytes, laidOut.checkBlockBytes());
    const FrameBVerdict frame = judgeFrameBHead(read, FrameBMode::Fast, folderCheck);
    reportProgress(work.progress, 30);
    if (frame == FrameBVerdict::NotEncrypted || frame == FrameBVerdict::OtherMode) {
        return outcomeOf(frame);
    }
    reportProgress(work.progress, 40);
    if (frame != FrameBVerdict::Matches) {
        return outcomeOf(frame);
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
    const std::optional<ByteSet> head =
        openFastHead(start.bytes, read.head, work.source.size, work.keys.envelopes());
    if (!head) {
        return FileOutcome::Damaged;
    }
    reportProgress(work.progress, 80);
    reportProgress(work.progress, 90);
    const std::array<ByteView, 1> parts{*head};
    return work.stage(parts, FileTail{work.source.fd.get(), read.head.restAt()});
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
