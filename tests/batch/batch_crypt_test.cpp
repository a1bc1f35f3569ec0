/*
 * Tests the batch tool's runs between a plain folder and an encrypted folder. encryptBatch and
 * decryptBatch list one folder, write the other and report each file's start, progress percentages
 * and outcome to a RunObserver, and they return a RunResult with counts. The BatchRun fixture
 * gives each test a fresh program folder with both batch folders made in SetUp. Tests put inputs
 * in place with plain() and encrypted(), then call encryptAll or decryptAll. Tests that need exact
 * timing subclass RunObserver and act from fileStarted or progressChanged. Tests that need
 * resource limits fork a child, set an rlimit there and pass the verdict back through the exit
 * status.
 */
#include "batch/batch_crypt.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "batch/batch_summary.h"
#include "batch/batch_test_support.h"
#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/file_size.h"
#include "common/gbk.h"
#include "common/temporary_files.h"
#include "folder/folder_crypt.h"
#include "format/standard_image.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::patternBytes;
using test::readBytes;
using test::RecordingObserver;
using test::writeBytes;

// One mebibyte, 1024 * 1024 bytes; the size limits tested below are whole multiples of it.
constexpr std::uint64_t kMiB = 1048576;

// Goes through std::u8string so a non-ASCII name such as a batch folder name is taken as UTF-8,
// not in the narrow locale encoding.
fs::path u8path(std::string_view utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// Fixture: a temporary program folder and its two batch folders, the shared password, and the
// observer of the last decryption.
class BatchRun : public ::testing::Test
{
protected:
    // Every test writes into both folders, so the test stops at once if they can't be made.
    void SetUp() override { ASSERT_TRUE(ensureBatchFolders(m_folders)); }

    fs::path plain(const fs::path& name) const { return m_folders.plain / name; }
    fs::path encrypted(const fs::path& name) const { return m_folders.encrypted / name; }

    // The observer is a local that is dropped on return; tests that check encryption progress call
    // encryptBatch with their own observer instead.
    RunResult encryptAll(ByteView password)
    {
        RecordingObserver observer;
        return encryptBatch(m_folders, password, observer);
    }
    RunResult decryptAll(ByteView password)
    {
        // Cleared first so that file() and its progress lists describe only this run, even when a
        // test decrypts more than once.
        m_observer = {};
        return decryptBatch(m_folders, password, m_observer);
    }

    test::TempFolder m_program;
    // Members are initialised in declaration order, so m_program exists before batchFolders reads
    // its path here.
    const BatchFolders m_folders = batchFolders(m_program.path());
    RecordingObserver m_observer;
    // Eight bytes; tests that need a password this process has never hashed use their own.
    const ByteSet m_password = toByteSet("batch-pw");
};

// batchFolders only derives the two paths under the program folder; ensureBatchFolders makes
// whichever is missing and keeps the contents of any that exists.
TEST(BatchFolders, AreCreatedWhenMissingAndKeptWhenPresent)
{
    test::TempFolder program;
    const BatchFolders folders = batchFolders(program.path());
    EXPECT_EQ(folders.plain, program.path() / u8path("已解密文件"));
    EXPECT_EQ(folders.encrypted, program.path() / u8path("已加密文件"));

    // Only the plain folder exists beforehand, holding a file, so the call must make the other
    // folder and leave that file alone.
    fs::create_directory(folders.plain);
    writeBytes(folders.plain / "kept.txt", toByteSet("mine"));
    ASSERT_TRUE(ensureBatchFolders(folders));
    EXPECT_TRUE(fs::is_directory(folders.encrypted));
    EXPECT_EQ(readBytes(folders.plain / "kept.txt"), toByteSet("mine"));

    // A program "folder" that is a file cannot hold the folders: reported, not ignored.
    writeBytes(program.path() / "file", toByteSet("x"));
    EXPECT_FALSE(ensureBatchFolders(batchFolders(program.path() / "file")));
}

TEST_F(BatchRun, RoundTripRestoresEveryListedFileAndLeavesTheRestAlone)
{
    // A normal file, a dot file, an empty file and a 70000-byte file with a non-ASCII name: all
    // four are regular files and must round-trip.
    const std::vector<std::pair<fs::path, ByteSet>> files{
        {"a.txt", patternBytes(1000, 1)},
        {".hidden", patternBytes(17, 2)},
        {"empty", {}},
        {u8path("中文名.bin"), patternBytes(70000, 3)},
    };
    for (const auto& [name, bytes] : files) {
        writeBytes(plain(name), bytes);
    }
    // A sub-folder, a symlink and a FIFO are not regular files, so the run lists none of them and
    // fileCount stays at 4.
    fs::create_directory(plain("sub"));
    writeBytes(plain("sub") / "inner", toByteSet("inner"));
    fs::create_symlink(plain("a.txt"), plain("link"));
    ASSERT_EQ(::mkfifo(plain("pipe").c_str(), 0600), 0);

    RecordingObserver encryption;
    const RunResult encrypted = encryptBatch(m_folders, m_password, encryption);
    EXPECT_EQ(encrypted.fileCount, 4U);
    EXPECT_EQ(encrypted.tally.done(), 4U);
    EXPECT_EQ(encrypted.tally.skipped(), 0U);
    EXPECT_EQ(encryption.listed, 4U);
    ASSERT_EQ(encryption.files.size(), 4U);
    for (std::size_t i = 0; i < encryption.files.size(); ++i) {
        // Encryption reports the same six steps for every file, the empty one included, ending at
        // 100.
        EXPECT_EQ(encryption.files[i].progress, (std::vector{30, 60, 70, 80, 90, 100}));
        EXPECT_EQ(encryption.files[i].outcome, FileOutcome::Done);
    }
    EXPECT_EQ(encryption.finished, 4U);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(m_folders.encrypted)) {
        written.push_back(entry.path().filename());
    }
    EXPECT_EQ(written.size(), 4U); // no sub-folder, symlink or FIFO was treated

    // The originals are removed so that decryption has to recreate them, not find them in place.
    for (const auto& [name, bytes] : files) {
        fs::remove(plain(name));
    }
    const RunResult decrypted = decryptAll(m_password);
    EXPECT_EQ(decrypted.tally.done(), 4U);
    for (const auto& [name, bytes] : files) {
        EXPECT_EQ(readBytes(plain(name)), bytes) << name;
        // Decryption reports nine steps per file against encryption's six, also ending at 100.
        EXPECT_EQ(m_observer.file(name).progress,
                  (std::vector{10, 20, 30, 50, 60, 70, 80, 90, 100}));
    }
    // Entries the run never listed survive unchanged in the folder it writes to.
    EXPECT_EQ(readBytes(plain("sub") / "inner"), toByteSet("inner"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(plain("pipe"))));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(plain("link"))));
}

TEST_F(BatchRun, EncryptedFileIsFrameBAroundTwoLayers)
{
    // 15 two-byte characters: the longest password the boxes take.
    const SecretBytes password = *utf8ToGbk("密码密码密码密码密码密码密码密");
    ASSERT_EQ(password.size(), 30U);
    const ByteSet content = patternBytes(5000, 4);
    writeBytes(plain("f"), content);
    encryptAll(password);

    const ByteSet file = readBytes(encrypted("f"));
    // The file must be longer than the 187-byte frame built below for a payload to follow it.
    ASSERT_GT(file.size(), 187U);
    const ByteSet expectedFrame =
        joinBytes({asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER), checkBlock(password),
                   asBytes(FOLDER_CHECK_SEPARATOR)});
    EXPECT_TRUE(std::equal(expectedFrame.begin(), expectedFrame.end(), file.begin()));
    // With a 30-byte password, 157 + 30 = 187 bytes, the size this frame must have.
    EXPECT_EQ(expectedFrame.size(), 187U); // the payload starts at 157 + n

    ByteSet payload(file.begin() + 187, file.end());
    // Applying fastTransform with FOLDER_DATA_KEY to the bytes after the frame leaves the outer
    // envelope, whose header the lambda below reads.
    fastTransform(payload, asBytes(FOLDER_DATA_KEY));
    // Both layers are keyed by the user's password: stretched in full.
    const auto expectFullCost = [&payload] {
        const std::optional<EnvelopeHeader> header = readEnvelopeHeader(payload);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->argonPasses, kArgonPasses);
        EXPECT_EQ(header->argonMemoryKiB, kArgonMemoryKiB);
    };
    expectFullCost();
    EnvelopeKeys keys(password);
    // DecryptData rewrites payload in place: after the outer layer it holds the inner envelope,
    // and nested says that another layer follows.
    const LayerResult outer = DecryptData(payload, keys);
    ASSERT_EQ(outer.status, StreamStatus::Ok);
    EXPECT_TRUE(outer.nested);
    // Checked again on the inner envelope, which payload now holds.
    expectFullCost();
    const LayerResult inner = DecryptData(payload, keys);
    EXPECT_EQ(keys.hashCount(), 1U) << "both layers carry the run's one salt";
    ASSERT_EQ(inner.status, StreamStatus::Ok);
    EXPECT_FALSE(inner.nested);
    // With both layers removed, the bytes must equal the original content exactly.
    EXPECT_EQ(payload, content);
}

TEST_F(BatchRun, WrongPasswordWritesNothing)
{
    writeBytes(plain("a"), toByteSet("plain a"));
    encryptAll(m_password);
    // The plain file is changed after encryption, so any write by the failing decryption would
    // show up below.
    writeBytes(plain("a"), toByteSet("edited since"));

    const RunResult summary = decryptAll(toByteSet("another-pw"));
    EXPECT_EQ(summary.tally.done(), 0U);
    EXPECT_EQ(summary.tally.count(FileOutcome::WrongPassword), 1U);
    // Progress ends at 40, short of the 100 of a good run, so the run stopped before its later
    // steps.
    EXPECT_EQ(m_observer.file("a").progress, (std::vector{10, 20, 30, 40}));
    EXPECT_EQ(readBytes(plain("a")), toByteSet("edited since"));
}

TEST_F(BatchRun, LayerThatDoesNotAuthenticateWritesNothing)
{
    writeBytes(plain("a"), patternBytes(3000, 5));
    encryptAll(m_password);
    const ByteSet good = readBytes(encrypted("a"));

    // Three damaged copies: the last bit flipped, the last 40 bytes cut, and the file cut to 157 +
    // 8 bytes, which for the 8-byte password is the frame alone.
    const std::vector<std::pair<const char*, ByteSet>> damaged{
        {"last byte flipped",
         [&] {
             ByteSet b = good;
             b.back() ^= 1;
             return b;
         }()},
        {"truncated", ByteSet(good.begin(), good.end() - 40)},
        {"payload cut to the frame", ByteSet(good.begin(), good.begin() + 157 + 8)},
    };
    for (const auto& [what, bytes] : damaged) {
        writeBytes(encrypted("a"), bytes);
        // A known plain file is put back each round so that a partial write in any case would be
        // caught.
        writeBytes(plain("a"), toByteSet("keep me"));
        const RunResult summary = decryptAll(m_password);
        EXPECT_EQ(summary.tally.count(FileOutcome::Damaged), 1U) << what;
        EXPECT_EQ(readBytes(plain("a")), toByteSet("keep me")) << what;
    }
}

TEST_F(BatchRun, FilesOfManyPiecesRoundTripAndADamagedMiddleMessageWritesNothing)
{
    // Larger than several pieces of every stage, ending inside a message; one holds only zeros
    // and takes no room, where only its size matters.
    const std::uint64_t size = 3 * kMiB + 5;
    const ByteSet varied = patternBytes(size, 11);
    writeBytes(plain("varied"), varied);
    // Written empty and then extended, the file reads back as zeros that were never stored.
    writeBytes(plain("sparse"), {});
    fs::resize_file(plain("sparse"), size);
    ASSERT_EQ(encryptAll(m_password).tally.done(), 2U);
    // The frame, then two envelopes (the outer one around the inner), transformed.
    EXPECT_EQ(fs::file_size(encrypted("varied")),
              157 + m_password.size() + envelopeSize(envelopeSize(size)));
    fs::remove(plain("varied"));
    fs::remove(plain("sparse"));
    ASSERT_EQ(decryptAll(m_password).tally.done(), 2U);
    EXPECT_EQ(readBytes(plain("varied")), varied);
    EXPECT_EQ(readBytes(plain("sparse")), ByteSet(size, 0));

    // A bit in the middle of the outer layer: the messages before it opened and went on, yet
    // nothing is written and no temporary file stays.
    ByteSet damaged = readBytes(encrypted("varied"));
    // Flips one bit in the middle byte of the file, which lies inside the outer layer's data.
    damaged[damaged.size() / 2] ^= 0x10;
    writeBytes(encrypted("varied"), damaged);
    writeBytes(plain("varied"), toByteSet("keep me"));
    fs::remove(encrypted("sparse"));
    EXPECT_EQ(decryptAll(m_password).tally.count(FileOutcome::Damaged), 1U);
    // Progress goes on to 70, past the 40 where a wrong password stops, because the messages
    // before the damage authenticate.
    EXPECT_EQ(m_observer.file("varied").progress, (std::vector<int>{10, 20, 30, 50, 60, 70}));
    EXPECT_EQ(readBytes(plain("varied")), toByteSet("keep me"));
    // A temporary file left by the failed decryption would show up in the plain folder.
    for (const auto& entry : fs::directory_iterator(m_folders.plain)) {
        EXPECT_FALSE(isOwnTemporaryFileName(entry.path().filename().native()));
    }
}

TEST_F(BatchRun, SkipsWhatItCannotTreat)
{
    // Encryption: a plain file that holds KIND_MARKER anywhere counts as encrypted.
    writeBytes(plain("copied"), joinBytes({asBytes("xx"), asBytes(KIND_MARKER), asBytes("yy")}));
    RecordingObserver encryption;
    const RunResult encrypted = encryptBatch(m_folders, m_password, encryption);
    EXPECT_EQ(encrypted.tally.count(FileOutcome::AlreadyEncrypted), 1U);
    // Encryption of this file reports 30 and 60, then stops without writing.
    EXPECT_EQ(encryption.file("copied").progress, (std::vector{30, 60}));
    EXPECT_FALSE(fs::exists(this->encrypted("copied")));

    // Decryption: files without both markers, such as fast-mode folder files.
    writeBytes(this->encrypted("text"), toByteSet("just text"));
    // Both markers are present, but the mode marker is FAST_MODE_MARKER, so the batch run must
    // reject the file as the wrong mode.
    writeBytes(this->encrypted("fast"), joinBytes({asBytes(KIND_MARKER), asBytes(FAST_MODE_MARKER),
                                                   folderCheckBlock(m_password), asBytes("rest")}));
    const RunResult decrypted = decryptAll(m_password);
    EXPECT_EQ(decrypted.tally.count(FileOutcome::NotEncrypted), 1U);
    EXPECT_EQ(decrypted.tally.count(FileOutcome::NotThisMode), 1U);
    // To the batch tool, both are no batch file: its summary counts them as one reason.
    EXPECT_EQ(batchSummaryText(decrypted, false), "已解密0个文件，跳过2个（不是加密文件：2）。");
    // The fast-mode file stops at 20, before the 40 where a password is judged.
    EXPECT_EQ(m_observer.file("fast").progress, (std::vector{10, 20}));
    // Neither skipped file gives an output in the plain folder.
    EXPECT_FALSE(fs::exists(plain("text")));
    EXPECT_FALSE(fs::exists(plain("fast")));
}

TEST_F(BatchRun, ReadsFolderTabStandardFilesWholeAndTheFolderTabReadsOurs)
{
    const ByteSet content = patternBytes(4000, 6);
    test::TempFolder elsewhere;
    writeBytes(elsewhere.path() / "source", content);
    // Keys for folder files from the password the batch run uses, so the outputs of both sides are
    // keyed by the same password.
    PasswordKeys keys = PasswordKeys::forFolderFiles(m_password);
    ASSERT_EQ(encryptFileStandard(elsewhere.path() / "source", encrypted("folder-tab"), keys),
              FileOutcome::Done);
    writeBytes(plain("batch"), content);
    encryptAll(m_password);
    // Removed so that both files later found in the plain folder come from this decryption.
    fs::remove(plain("batch"));

    const RunResult summary = decryptAll(m_password);
    EXPECT_EQ(summary.tally.done(), 2U);
    EXPECT_EQ(readBytes(plain("folder-tab")), content);

    ASSERT_EQ(decryptFileStandard(encrypted("batch"), elsewhere.path() / "back", keys),
              FileOutcome::Done);
    EXPECT_EQ(readBytes(elsewhere.path() / "back"), content);
}

TEST_F(BatchRun, NeverWritesThroughASymlinkInTheOutputFolder)
{
    test::TempFolder outside;
    writeBytes(outside.path() / "victim", toByteSet("untouched"));
    writeBytes(plain("a"), toByteSet("secret"));
    // The output name is already a symlink to a file outside the batch folders: the run must
    // neither write through it nor replace it.
    fs::create_symlink(outside.path() / "victim", encrypted("a"));

    const RunResult summary = encryptAll(m_password);
    // Counted as not a regular file; the target keeps its bytes and the symlink stays in place.
    EXPECT_EQ(summary.tally.count(FileOutcome::NotRegularFile), 1U);
    EXPECT_EQ(readBytes(outside.path() / "victim"), toByteSet("untouched"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(encrypted("a"))));
}

TEST_F(BatchRun, WriteThatFailsLeavesTheOldOutputAndTheRunGoesOn)
{
    writeBytes(plain("big"), patternBytes(300 * 1024, 7));
    writeBytes(plain("small"), toByteSet("small"));
    // An older output of the big file must survive the failed write of its replacement.
    writeBytes(encrypted("big"), toByteSet("old big"));

    // In a child: file writes beyond 64 KiB fail with EFBIG instead of killing the process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 KiB can't hold the big file's 300 KiB, but the small file's output fits under it.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        RecordingObserver observer;
        const RunResult summary = encryptBatch(m_folders, m_password, observer);
        ::_exit(summary.tally.done() == 1 && summary.tally.count(FileOutcome::NoSpace) == 1 ? 0
                                                                                            : 1);
    }
    int status = 0;
    // Waiting for the child means its run has ended before the parent reads the files.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBytes(encrypted("big")), toByteSet("old big"));
    // The small file's output is longer than 157 bytes, so it was written even though the big file
    // failed in the same run.
    EXPECT_GT(readBytes(encrypted("small")).size(), 157U);
    for (const auto& entry : fs::directory_iterator(m_folders.encrypted)) {
        EXPECT_FALSE(isOwnTemporaryFileName(entry.path().filename().native()));
    }
}

// The address space this process uses now, from the kernel's own account.
std::uint64_t addressSpaceBytes()
{
    // The VmSize line gives the size in kB, and the result is 0 when no such line is read.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            // substr(7) drops the seven characters of "VmSize:"; stoull skips the spaces that
            // follow and stops at the unit.
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

TEST_F(BatchRun, FilesWithoutMemoryAreSkippedAndTheRunEnds)
{
    writeBytes(plain("a"), patternBytes(1000, 8));
    writeBytes(plain("b"), patternBytes(1000, 9));
    // An older output of a must stay as it was when the run can't hash the password.
    writeBytes(encrypted("a"), toByteSet("old a"));

    // In a child whose address space has no room for a 64 MiB password hash; the password is
    // new to this process, so nothing is cached.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit is 16 MiB above current use, below the 64 MiB the hash needs.
        const std::uint64_t used = addressSpaceBytes();
        const rlimit limit{used + 16 * kMiB, used + 16 * kMiB};
        ::setrlimit(RLIMIT_AS, &limit);
        RecordingObserver observer;
        const RunResult summary =
            encryptBatch(m_folders, toByteSet("no-memory-for-this-pw"), observer);
        ::_exit(used != 0 && summary.fileCount == 2 && summary.tally.done() == 0 &&
                        summary.tally.count(FileOutcome::NoMemory) == 2
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the run did not end";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readBytes(encrypted("a")), toByteSet("old a"));
    EXPECT_FALSE(fs::exists(encrypted("b")));
}

TEST_F(BatchRun, HashesThePasswordOncePerRunNotOncePerFile)
{
    for (unsigned i = 0; i < 4; ++i) {
        // Four files, so one hash per file would show up as more than 2.
        writeBytes(plain("f" + std::to_string(i)), patternBytes(100, i));
    }
    const ByteSet password = toByteSet("hash-count-pw");
    // The check block and the layer key: one hash each for the whole run.
    EXPECT_EQ(encryptAll(password).passwordHashes, 2U);
    EXPECT_EQ(decryptAll(password).passwordHashes, 2U);
}

TEST_F(BatchRun, AFileSwappedForASymlinkAfterTheListingIsNeverFollowed)
{
    writeBytes(plain("victim"), patternBytes(500, 7));
    test::TempFolder elsewhere;
    writeBytes(elsewhere.path() / "secret", patternBytes(900, 8));

    class Swapper final : public RunObserver
    {
    public:
        explicit Swapper(std::function<void()> swap)
            : m_swap(std::move(swap))
        {
        }
        // Runs as each file starts, after the folder has been listed, so the swap falls between
        // the listing and the file's open.
        void fileStarted(std::size_t, const fs::path&) override { m_swap(); }

    private:
        std::function<void()> m_swap;
    } swapper([&] {
        // The listed regular file becomes a symlink to a secret file outside the batch folders.
        fs::remove(plain("victim"));
        fs::create_symlink(elsewhere.path() / "secret", plain("victim"));
    });
    const RunResult summary = encryptBatch(m_folders, m_password, swapper);

    // Counted as unreadable and nothing written, so the secret's bytes never reach the encrypted
    // folder.
    EXPECT_EQ(summary.tally.count(FileOutcome::Unreadable), 1U);
    EXPECT_FALSE(fs::exists(encrypted("victim")));
}

// The run reads and writes the folders it opened: both swapped for symlinks to other folders
// once it is under way are never followed.
TEST_F(BatchRun, FoldersSwappedForSymlinksDuringARunAreNeverFollowed)
{
    for (int i = 0; i < 6; ++i) {
        writeBytes(plain("f" + std::to_string(i)), patternBytes(300 + i, i));
    }
    const test::TempFolder decoys;
    const fs::path plainDecoy = decoys.path() / "plain", encryptedDecoy = decoys.path() / "enc";
    fs::create_directories(plainDecoy);
    fs::create_directories(encryptedDecoy);
    writeBytes(plainDecoy / "f0", toByteSet("decoy"));
    const fs::path moved = m_program.path() / "moved";
    fs::create_directories(moved);

    class Swapper final : public RunObserver
    {
    public:
        explicit Swapper(std::function<void()> swap)
            : m_swap(std::move(swap))
        {
        }
        void fileStarted(std::size_t, const fs::path&) override
        {
            // Swaps once, at the second file: one file has started before the swap and five after
            // it.
            if (++m_started == 2) {
                m_swap();
            }
        }

    private:
        std::function<void()> m_swap;
        int m_started = 0;
    } swapper([&] {
        for (const auto& [folder, decoy] :
             {std::pair{m_folders.plain, plainDecoy}, {m_folders.encrypted, encryptedDecoy}}) {
            // Each folder is moved aside and a symlink to its decoy takes its path; the run must
            // keep using the folders it opened.
            fs::rename(folder, moved / folder.filename());
            fs::create_directory_symlink(decoy, folder);
        }
    });
    const RunResult summary = encryptBatch(m_folders, m_password, swapper);

    EXPECT_EQ(summary.tally.done(), 6U);
    // All six outputs land in the moved encrypted folder, and none in the decoy.
    EXPECT_TRUE(fs::is_empty(encryptedDecoy));
    EXPECT_EQ(readBytes(plainDecoy / "f0"), toByteSet("decoy"));
    const BatchFolders movedFolders{moved / m_folders.plain.filename(),
                                    moved / m_folders.encrypted.filename()};
    // The moved plain folder is emptied, so decrypting from the moved encrypted folder must
    // recreate all six files.
    fs::remove_all(movedFolders.plain);
    fs::create_directory(movedFolders.plain);
    RecordingObserver observer;
    EXPECT_EQ(decryptBatch(movedFolders, m_password, observer).tally.done(), 6U);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(readBytes(movedFolders.plain / ("f" + std::to_string(i))),
                  patternBytes(300 + i, i));
    }
}

// A run that makes its missing output folder removes it again when it writes nothing there.
TEST_F(BatchRun, AnOutputFolderMadeForARunThatWritesNothingIsRemoved)
{
    writeBytes(plain("a"), patternBytes(100, 1));
    ASSERT_EQ(encryptAll(m_password).tally.done(), 1U);
    const fs::path made = m_program.path() / "made" / "out";
    RecordingObserver observer;

    // made and its parent both don't exist yet; the wrong password writes nothing, and afterwards
    // neither folder is left.
    const RunResult wrong = decryptBatch({made, m_folders.encrypted}, toByteSet("other-pw"),
                                         observer, kDefaultCommitGroupFiles, true);
    EXPECT_EQ(wrong.tally.count(FileOutcome::WrongPassword), 1U);
    EXPECT_FALSE(fs::exists(m_program.path() / "made"));

    // The same call with the right password makes the folders and keeps them, since a file is
    // written there.
    const RunResult right = decryptBatch({made, m_folders.encrypted}, m_password, observer,
                                         kDefaultCommitGroupFiles, true);
    EXPECT_EQ(right.tally.done(), 1U);
    EXPECT_EQ(readBytes(made / "a"), patternBytes(100, 1));

    // The output path lies under a regular file, so it can't be made: the run reports
    // OutputNotCreated and counts no file as done or skipped.
    writeBytes(m_program.path() / "file", toByteSet("x"));
    const RunResult blocked = encryptBatch({m_folders.plain, m_program.path() / "file" / "out"},
                                           m_password, observer, kDefaultCommitGroupFiles, true);
    EXPECT_EQ(blocked.status, RunStatus::OutputNotCreated);
    EXPECT_EQ(blocked.tally.done() + blocked.tally.skipped(), 0U);
}

// A file that changes while it is read gives no output: what would be written is not what the
// file holds now.
TEST_F(BatchRun, AFileChangedWhileItIsReadIsSkipped)
{
    // Alone in its run: with one file the run has no workers, so the hook below comes between
    // the open and the read, not replayed after a worker has read the file.
    writeBytes(plain("busy"), patternBytes(500, 8));

    class Editor final : public RunObserver
    {
    public:
        explicit Editor(fs::path file)
            : m_file(std::move(file))
        {
        }
        void fileStarted(std::size_t, const fs::path& name) override
        {
            // Set when each file starts, so only the named file is edited and other files'
            // progress is ignored.
            m_busy = name == m_file.filename();
        }
        // Before the read: the file is open, then written to.
        void progressChanged(int percent) override
        {
            // Appends one byte, so the bytes read no longer match the file as it was opened.
            if (m_busy && percent == 30) {
                std::ofstream(m_file, std::ios::binary | std::ios::app) << '!';
            }
        }

    private:
        fs::path m_file;
        bool m_busy = false;
    } editor(plain("busy"));
    const RunResult summary = encryptBatch(m_folders, m_password, editor);

    EXPECT_EQ(summary.tally.done(), 0U);
    EXPECT_EQ(summary.tally.count(FileOutcome::ChangedDuringRun), 1U);
    EXPECT_FALSE(fs::exists(encrypted("busy")));
    // The summary text names this reason with a count of 1.
    EXPECT_NE(batchSummaryText(summary, true).find("处理中被改动：1"), std::string::npos);

    // A file left alone is done by the next run.
    fs::remove(plain("busy"));
    writeBytes(plain("steady"), patternBytes(500, 7));
    // An Editor for a path that isn't in the folder never edits, so this run meets no change.
    Editor idle(plain("elsewhere"));
    EXPECT_EQ(encryptBatch(m_folders, m_password, idle).tally.done(), 1U);
    EXPECT_TRUE(fs::exists(encrypted("steady")));
}

// An output is never more readable than the file it is made from, in either direction: a new
// file takes the source's permission bits, a replaced one loses those the source lacks.
TEST_F(BatchRun, OutputsAreNoMoreReadableThanTheirSource)
{
    // Compares only the nine permission bits, masked with 0777.
    const auto permissionsOf = [](const fs::path& path) {
        struct stat info = {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    writeBytes(plain("private"), patternBytes(100, 1));
    writeBytes(plain("replaced"), patternBytes(100, 2));
    ASSERT_EQ(::chmod(plain("private").c_str(), 0600), 0);
    ASSERT_EQ(::chmod(plain("replaced").c_str(), 0640), 0);
    writeBytes(encrypted("replaced"), toByteSet("an older encrypted file"));
    // The replaced output keeps only the bits it and its 0640 source share: 0604 & 0640 = 0600.
    ASSERT_EQ(::chmod(encrypted("replaced").c_str(), 0604), 0);
    ASSERT_EQ(encryptAll(m_password).tally.done(), 2U);
    // A new output takes its source's bits, here 0600.
    EXPECT_EQ(permissionsOf(encrypted("private")), 0600U);
    EXPECT_EQ(permissionsOf(encrypted("replaced")), 0600U);

    fs::remove(plain("private"));
    writeBytes(plain("replaced"), toByteSet("an older plain file"));
    // Now the source is the 0600 encrypted file and the existing output is 0644: 0644 & 0600 =
    // 0600.
    ASSERT_EQ(::chmod(plain("replaced").c_str(), 0644), 0);
    ASSERT_EQ(decryptAll(m_password).tally.done(), 2U);
    EXPECT_EQ(readBytes(plain("private")), patternBytes(100, 1));
    EXPECT_EQ(permissionsOf(plain("private")), 0600U);
    EXPECT_EQ(permissionsOf(plain("replaced")), 0600U);
}

TEST(BatchLimits, AreTakenInWholeMegabytesOnSparseFiles)
{
    struct Case
    {
        std::uint64_t bytes;
        bool mayEncrypt;
        bool mayDecrypt;
    };
    // Encryption takes sizes up to 201 MiB - 1 byte and decryption up to 211 MiB - 1; each case
    // sits on one side of these limits.
    const Case cases[] = {
        {200 * kMiB, true, true},      {201 * kMiB - 1, true, true}, {201 * kMiB, false, true},
        {211 * kMiB - 1, false, true}, {211 * kMiB, false, false},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        const fs::path file = folder.path() / std::to_string(c.bytes);
        writeBytes(file, {});
        fs::resize_file(file, c.bytes); // sparse: nothing is written
        const std::optional<std::uint64_t> size = fileSize(file);
        ASSERT_EQ(size, c.bytes);
        EXPECT_EQ(batchMayEncrypt(*size), c.mayEncrypt) << c.bytes;
        EXPECT_EQ(batchMayDecrypt(*size), c.mayDecrypt) << c.bytes;
    }

    // Above the limit a file is skipped before it is read: no progress, nothing written.
    std::vector<int> progress;
    // Records every progress report, so an empty list proves that none of the refused files was
    // read.
    const FileProgress sink = [&](int p) {
        progress.push_back(p);
    };
    PasswordKeys keys = PasswordKeys::forFolderFiles(asBytes("pw"));
    // 201 MiB is the smallest size encryption refuses.
    EXPECT_EQ(encryptBatchFile(folder.path() / std::to_string(201 * kMiB), folder.path() / "out",
                               keys, sink),
              FileOutcome::TooLarge);
    // 211 MiB is the smallest size decryption refuses.
    EXPECT_EQ(decryptBatchFile(folder.path() / std::to_string(211 * kMiB), folder.path() / "out",
                               keys, sink),
              FileOutcome::TooLarge);
    // Within the decryption limit, but larger than any file encryption writes: said as such,
    // not as "above the limit".
    for (const std::uint64_t bytes : {kBatchMaxEncryptedBytes + 1, 211 * kMiB - 1}) {
        const fs::path file = folder.path() / ("large" + std::to_string(bytes));
        writeBytes(file, {});
        fs::resize_file(file, bytes);
        EXPECT_EQ(decryptBatchFile(file, folder.path() / "out", keys, sink),
                  FileOutcome::LargerThanAnyEncrypted)
            << bytes;
    }
    EXPECT_TRUE(progress.empty());
    // None of the refused files produced an output.
    EXPECT_FALSE(fs::exists(folder.path() / "out"));
}

} // namespace
} // namespace corvane
