/*
 * Exercises folder runs and single-file operations in both modes. Standard mode puts a frame of
 * kind marker, mode marker and check block before an encrypted payload, and writes to another
 * folder or in place. Fast mode puts the frame, a length and an encrypted head at the front and
 * leaves the rest of the file as it was, rewriting it in place. Helpers build folders of patterned
 * files and run jobs through runFolderJob, while per-file calls take keys from test::sharedKeys so
 * each password is hashed once per process. The tests compare bytes before and after, outcomes,
 * hash counts, and callback order and thread. They also cover how runs treat symlinks, swapped
 * folders, edits made mid-run and damaged files.
 */
#include "folder/folder_crypt.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/file_read.h"
#include "common/gbk.h"
#include "common/little_endian.h"
#include "common/test_seams.h"
#include "folder/folder_summary.h"
#include "folder_runs.h"
#include "format/encrypted_frame.h"
#include "runs/folder_listing.h"
#include "support/run_callbacks.h"
#include "support/shared_keys.h"
#include "support/side_threads.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

using Files = std::map<fs::path, ByteSet>;

const ByteSet kPassword = toByteSet("Folder-pass7");
// Used only to provoke WrongPassword outcomes.
const ByteSet kOtherPassword = toByteSet("not the one");

// Each name holds a running seed from 1 and the size, so sizes {0, 5} give file1-0.bin and
// file2-5.bin. Each file is filled by patternBytes with its own seed. The map keeps the names
// sorted, and readFiles and the comparisons rely on that.
Files makeFiles(const fs::path& folder, std::initializer_list<std::size_t> sizes)
{
    Files files;
    unsigned seed = 1;
    for (const std::size_t size : sizes) {
        const fs::path name = "file" + std::to_string(seed) + "-" + std::to_string(size) + ".bin";
        files[name] = test::patternBytes(size, seed++);
        test::writeBytes(folder / name, files[name]);
    }
    return files;
}

// Only the keys of names are used. Reading the same names back lets one EXPECT_EQ compare a whole
// folder against the map it was made from.
Files readFiles(const fs::path& folder, const Files& names)
{
    Files files;
    for (const auto& [name, bytes] : names) {
        files[name] = test::readBytes(folder / name);
    }
    return files;
}

// Counts entries of every type, which lets a test prove that nothing at all was written into a
// folder.
std::size_t entryCount(const fs::path& folder)
{
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The remaining job fields keep their defaults, so the run derives its own keys. Its
// passwordHashes count then reflects only this run.
RunResult run(FolderDirection direction, FolderMode mode, const fs::path& input,
              const fs::path& output, ByteView password)
{
    return runFolderJob(FolderJob{direction, mode, input, output, password});
}

RunResult encryptStandard(const fs::path& in, const fs::path& out, ByteView p = kPassword)
{
    return run(FolderDirection::Encrypt, FolderMode::Standard, in, out, p);
}
RunResult decryptStandard(const fs::path& in, const fs::path& out, ByteView p = kPassword)
{
    return run(FolderDirection::Decrypt, FolderMode::Standard, in, out, p);
}
// Fast mode rewrites files where they stand, so no output folder is passed.
RunResult encryptFast(const fs::path& folder, ByteView p = kPassword)
{
    return run(FolderDirection::Encrypt, FolderMode::Fast, folder, {}, p);
}
RunResult decryptFast(const fs::path& folder, ByteView p = kPassword)
{
    return run(FolderDirection::Decrypt, FolderMode::Fast, folder, {}, p);
}

// The run must have gone ahead, listed exactly count files, and given every one of them the same
// outcome.
void expectAll(const RunResult& result, FileOutcome outcome, std::size_t count)
{
    EXPECT_EQ(result.status, RunStatus::Ran);
    EXPECT_EQ(result.fileCount, count);
    EXPECT_EQ(result.tally.count(outcome), count);
}

bool startsWith(ByteView bytes, ByteView prefix)
{
    // The size check comes first, so std::equal never reads past the end of content shorter than
    // the prefix.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The frame every standard-mode file of kPassword starts with.
ByteSet standardFrame()
{
    // The frame depends only on the password, so every standard output of kPassword can be
    // compared with it byte for byte.
    return joinBytes(
        {asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER), folderCheckBlock(kPassword)});
}

// A standard-mode file of kPassword around the given envelopes, hidden by the folder key as a
// writer hides them.
void writeStandardFile(const fs::path& path, ByteSet envelopes)
{
    // envelopes arrives by value, so the transform changes only this copy and not the caller's
    // payload.
    fastTransform(envelopes, asBytes(FOLDER_DATA_KEY));
    test::writeBytes(path, joinBytes({standardFrame(), envelopes}));
}

TEST(FolderCrypt, StandardModeRoundTripsIntoAnotherFolderAndHashesThePasswordOnce)
{
    const TempFolder in, out, back;
    // The sizes cover an empty file, one byte, a few bytes, one 4096-byte block, and an odd size
    // above 64 KiB.
    const Files plain = makeFiles(in.path(), {0, 1, 5, 4096, 70001});

    const RunResult encrypted = encryptStandard(in.path(), out.path());
    expectAll(encrypted, FileOutcome::Done, plain.size());
    EXPECT_EQ(encrypted.passwordHashes, 2U) << "the check block and the key, none per file";

    // The input folder is a different one here, so its files must be byte-identical after the run.
    EXPECT_EQ(readFiles(in.path(), plain), plain) << "the input folder is left alone";
    const ByteSet frame = standardFrame();
    for (const auto& [name, content] : readFiles(out.path(), plain)) {
        EXPECT_TRUE(startsWith(content, frame)) << name;
    }

    const RunResult decrypted = decryptStandard(out.path(), back.path());
    expectAll(decrypted, FileOutcome::Done, plain.size());
    EXPECT_EQ(decrypted.passwordHashes, 2U);
    EXPECT_EQ(readFiles(back.path(), plain), plain);
}

// A decrypting run's keys derive, beside its listing, the key of the first file of ours it
// lists (one of another kind in front is passed over); a file another run wrote, under a salt
// of its own, has its key derived when it is met. One hash per salt, none per file.
TEST(FolderCrypt, DecryptionDerivesOnceForEachSaltItMeets)
{
    const ByteSet password = toByteSet("salted elsewhere");
    for (const FolderMode mode : {FolderMode::Standard, FolderMode::Fast}) {
        SCOPED_TRACE(mode == FolderMode::Fast ? "fast" : "standard");
        const bool fast = mode == FolderMode::Fast;
        const TempFolder plain, encrypted;
        // Fast mode encrypts in place, so its plain files start in the encrypted folder. Standard
        // mode writes them there from the plain folder.
        makeFiles(fast ? encrypted.path() : plain.path(), {10, 3000});
        const RunResult written = fast ? encryptFast(encrypted.path(), password)
                                       : encryptStandard(plain.path(), encrypted.path(), password);
        ASSERT_EQ(written.tally.done(), 2U);
        // This file's name puts it in front of the files written above, and it is not of ours, so
        // the keys must pass over it when they pick the first file whose salt they derive.
        test::writeBytes(encrypted / "0-notes.txt", asBytes("not ours"));

        const UniqueFd folder = openFolder(encrypted.path());
        // The keys are built the way a run builds them from its listing. The counts are read only
        // after wait() returns, so they are final.
        PasswordKeys keys =
            runKeys(password, false, folder.get(), listFolderFiles(folder.get()).names);
        keys.wait();
        EXPECT_EQ(keys.envelopes().hashCount(), 1U) << "the key of the first file of ours";
        EXPECT_EQ(keys.hashCount(), 2U);

        test::writeBytes(plain / "z-later", asBytes("written by another run"));
        // Fresh keys stand for another run, so z-later is written under a salt the first two files
        // do not share.
        PasswordKeys laterKeys = PasswordKeys::forFolderFiles(password);
        const FileOutcome later =
            fast ? (fs::copy_file(plain / "z-later", encrypted / "z-later"),
                    encryptFileFast(encrypted / "z-later", laterKeys))
                 : encryptFileStandard(plain / "z-later", encrypted / "z-later", laterKeys);
        ASSERT_EQ(later, FileOutcome::Done);

        const RunResult result = fast ? decryptFast(encrypted.path(), password)
                                      : decryptStandard(encrypted.path(), plain.path(), password);
        EXPECT_EQ(result.tally.done(), 3U);
        // Three hashes: one for the check block, one for the salt of the first two files, and one
        // for z-later's salt.
        EXPECT_EQ(result.passwordHashes, 3U) << "the check block and a key for each salt";
    }
}

TEST(FolderCrypt, StandardModeInPlaceSkipsEncryptedFilesOnASecondRun)
{
    const TempFolder folder;
    const Files plain = makeFiles(folder.path(), {0, 3, 100000});
    // A plain file that merely contains the marker (a program file of ours, say) counts as
    // encrypted and is left alone.
    const ByteSet holdsMarker =
        joinBytes({asBytes("MZ header"), asBytes(KIND_MARKER), asBytes("x")});
    // The kind marker stands at offset 9 here, not at the start. Standard encryption still finds
    // it and skips the file, and decryption reports NotThisMode because no mode marker follows.
    test::writeBytes(folder / "program.exe", holdsMarker);

    const RunResult first = encryptStandard(folder.path(), folder.path());
    EXPECT_EQ(first.tally.done(), plain.size());
    EXPECT_EQ(first.tally.count(FileOutcome::AlreadyEncrypted), 1U);
    const Files encrypted = readFiles(folder.path(), plain);

    // The second run finds the three encrypted files and program.exe, four in all, already
    // encrypted, and leaves their bytes as they were.
    expectAll(encryptStandard(folder.path(), folder.path()), FileOutcome::AlreadyEncrypted,
              plain.size() + 1);
    EXPECT_EQ(readFiles(folder.path(), plain), encrypted);

    const RunResult back = decryptStandard(folder.path(), folder.path());
    EXPECT_EQ(back.tally.done(), plain.size());
    EXPECT_EQ(back.tally.count(FileOutcome::NotThisMode), 1U) << "the marker without a mode marker";
    EXPECT_EQ(readFiles(folder.path(), plain), plain);
    EXPECT_EQ(test::readBytes(folder / "program.exe"), holdsMarker);
}

TEST(FolderCrypt, AWrongPasswordWritesNothing)
{
    const TempFolder standard, fast, out;
    const Files plain = makeFiles(standard.path(), {0, 10, 5000});
    makeFiles(fast.path(), {0, 10, 5000});
    encryptStandard(standard.path(), standard.path());
    encryptFast(fast.path());
    const Files standardBefore = readFiles(standard.path(), plain);
    const Files fastBefore = readFiles(fast.path(), plain);

    // Every file is refused at the check block, in either mode, before anything is written.
    expectAll(decryptStandard(standard.path(), out.path(), kOtherPassword),
              FileOutcome::WrongPassword, plain.size());
    expectAll(decryptFast(fast.path(), kOtherPassword), FileOutcome::WrongPassword, plain.size());

    // An empty output folder and unchanged inputs together show that nothing was written anywhere.
    EXPECT_EQ(entryCount(out.path()), 0U);
    EXPECT_EQ(readFiles(standard.path(), plain), standardBefore);
    EXPECT_EQ(readFiles(fast.path(), plain), fastBefore);
}

TEST(FolderCrypt, EachModeSkipsTheFilesOfTheOtherModeAndOfOtherTabs)
{
    const TempFolder folder, out;
    const ByteSet content = test::patternBytes(300, 7);
    for (const char* name : {"standard", "fast", "plain"}) {
        test::writeBytes(folder / name, content);
    }
    // Each mode encrypts its own copy of the same content, so every case below decrypts from equal
    // plain bytes.
    ASSERT_EQ(
        encryptFileStandard(folder / "standard", folder / "standard", test::sharedKeys(kPassword)),
        FileOutcome::Done);
    ASSERT_EQ(encryptFileFast(folder / "fast", test::sharedKeys(kPassword)), FileOutcome::Done);
    // Frame A of the file tab: the kind marker followed directly by a check block.
    test::writeBytes(folder / "file-tab", joinBytes({asBytes(KIND_MARKER), checkBlock(kPassword),
                                                     asBytes(CHECK_SEPARATOR), content}));
    const Files before =
        readFiles(folder.path(), {{"standard", {}}, {"fast", {}}, {"plain", {}}, {"file-tab", {}}});

    struct Case
    {
        const char* name;
        FileOutcome standard;
        FileOutcome fast;
    };
    // The table gives each file's outcome under standard and under fast decryption. Each mode
    // refuses the other's files, and a plain file counts as not encrypted in both.
    for (const Case& c : {Case{"standard", FileOutcome::Done, FileOutcome::NotThisMode},
                          Case{"fast", FileOutcome::NotThisMode, FileOutcome::Done},
                          Case{"plain", FileOutcome::NotEncrypted, FileOutcome::NotEncrypted},
                          Case{"file-tab", FileOutcome::NotThisMode, FileOutcome::NotThisMode}}) {
        SCOPED_TRACE(c.name);
        const fs::path target = out / c.name;
        EXPECT_EQ(decryptFileStandard(folder / c.name, target, test::sharedKeys(kPassword)),
                  c.standard);
        // A standard-mode output must appear exactly when the outcome is Done, and never for a
        // refusal.
        EXPECT_EQ(fs::exists(target), c.standard == FileOutcome::Done);
        // Fast decryption rewrites in place, so it is tried in the loop only where it must refuse,
        // and the file is then checked as untouched. The fast file is decrypted after the loop.
        if (c.fast != FileOutcome::Done) {
            EXPECT_EQ(decryptFileFast(folder / c.name, test::sharedKeys(kPassword)), c.fast);
            EXPECT_EQ(test::readBytes(folder / c.name), before.at(c.name));
        }
    }
    EXPECT_EQ(test::readBytes(out / "standard"), content);
    EXPECT_EQ(decryptFileFast(folder / "fast", test::sharedKeys(kPassword)), FileOutcome::Done);
    EXPECT_EQ(test::readBytes(folder / "fast"), content);
}

TEST(FolderCrypt, FastModeStoresHeaderAndHeadAndKeepsTheRestOfTheFile)
{
    // GBK stores each of these 16 Chinese characters in two bytes, which gives a 32-byte password
    // of non-ASCII bytes.
    const SecretBytes chinese = *utf8ToGbk("密码密码密码密码密码密码密码密码"); // 16 characters
    ASSERT_EQ(chinese.size(), 32U);
    const TempFolder folder;
    const ByteSet plain = test::patternBytes(10000, 3);

    for (const ByteView password : {ByteView(kPassword), ByteView(chinese)}) {
        // The header grows byte for byte with the password. kPassword is 12 bytes, so its header
        // is 169 bytes. The 32-byte password gives 189.
        const std::size_t n = password.size();
        test::writeBytes(folder / "f", plain);
        ASSERT_EQ(encryptFileFast(folder / "f", test::sharedKeys(password)), FileOutcome::Done);
        const ByteSet stored = test::readBytes(folder / "f");

        const ByteSet header = joinBytes(
            {asBytes(KIND_MARKER), asBytes(FAST_MODE_MARKER), folderCheckBlock(password)});
        ASSERT_EQ(header.size(), 157 + n);
        ASSERT_TRUE(startsWith(stored, header));
        // A little-endian int32 just after the header gives the stored head's length. It must
        // equal the size of an envelope holding HEAD_LENGTH bytes.
        const auto length =
            static_cast<std::int32_t>(loadLe32(ByteView(stored).subspan(157 + n).first<4>()));
        EXPECT_EQ(length, static_cast<std::int32_t>(envelopeSize(HEAD_LENGTH)));
        // The head starts 4 bytes after the header, at 161 + n, and runs for the stored length.
        ByteSet head(stored.begin() + 161 + n, stored.begin() + 161 + n + length);
        EnvelopeKeys keys(password);
        ASSERT_EQ(DecryptData(head, keys).status, StreamStatus::Ok);
        // The head decrypts to the first 5 bytes of the plain file. Every byte after the head is
        // the plain file from offset 5 on, left as it was.
        EXPECT_EQ(head, ByteSet(plain.begin(), plain.begin() + 5));
        EXPECT_EQ(ByteSet(stored.begin() + 161 + n + length, stored.end()),
                  ByteSet(plain.begin() + 5, plain.end()));
    }
}

TEST(FolderCrypt, FastModeRoundTripsShortFilesAndSkipsEncryptedOnes)
{
    const TempFolder folder;
    // Sizes 0 to 6 fall below, at and just above the 5-byte head, and 65536 is a larger file.
    const Files plain = makeFiles(folder.path(), {0, 1, 2, 3, 4, 5, 6, 65536});
    const mode_t mode = 0640;
    ::chmod((folder / plain.begin()->first).c_str(), mode);

    expectAll(encryptFast(folder.path()), FileOutcome::Done, plain.size());
    const Files encrypted = readFiles(folder.path(), plain);
    expectAll(encryptFast(folder.path()), FileOutcome::AlreadyEncrypted, plain.size());
    EXPECT_EQ(readFiles(folder.path(), plain), encrypted);

    expectAll(decryptFast(folder.path()), FileOutcome::Done, plain.size());
    EXPECT_EQ(readFiles(folder.path(), plain), plain);
    struct stat info
    {
    };
    ASSERT_EQ(::stat((folder / plain.begin()->first).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << "a rewritten file keeps its mode";
}

// Returns bytes with the little-endian value written at offset.
ByteSet withInt32(ByteSet bytes, std::size_t offset, std::int32_t value)
{
    // bytes is a copy, so each damaged case starts from the same good file.
    storeLe32(std::span(bytes).subspan(offset).first<4>(), static_cast<std::uint32_t>(value));
    return bytes;
}

TEST(FolderCrypt, FastDecryptionSkipsDamagedFilesUntouched)
{
    const TempFolder folder;
    // With the 12-byte kPassword, the length field sits at 169 and the head starts at 173.
    const std::size_t lengthAt = 157 + kPassword.size();
    const std::size_t headAt = lengthAt + 4;
    test::writeBytes(folder / "f", test::patternBytes(1000, 9));
    ASSERT_EQ(encryptFileFast(folder / "f", test::sharedKeys(kPassword)), FileOutcome::Done);
    const ByteSet good = test::readBytes(folder / "f");
    // A 3-byte file is shorter than the 5-byte head, so its encrypted file ends with the head.
    test::writeBytes(folder / "short", asBytes("abc"));
    ASSERT_EQ(encryptFileFast(folder / "short", test::sharedKeys(kPassword)), FileOutcome::Done);
    const ByteSet shortFile = test::readBytes(folder / "short");

    ByteSet flippedHead = good;
    // One flipped bit, 60 bytes into the head, makes the head fail authentication.
    flippedHead[headAt + 60] ^= 1;
    struct Case
    {
        const char* what;
        ByteSet bytes;
    };
    // Covered here: lengths one below envelopeSize(0) and one above envelopeSize(HEAD_LENGTH), a
    // negative length, the largest int32, a broken head, files cut inside the head or the frame,
    // and extra bytes after a short file's head. Every one must be Damaged and left byte for byte
    // as it was.
    const std::vector<Case> cases{
        {"length below the envelope",
         withInt32(good, lengthAt, static_cast<std::int32_t>(envelopeSize(0) - 1))},
        {"length above envelope and head",
         withInt32(good, lengthAt, static_cast<std::int32_t>(envelopeSize(HEAD_LENGTH) + 1))},
        {"negative length", withInt32(good, lengthAt, -1)},
        {"huge length", withInt32(good, lengthAt, 0x7fffffff)},
        {"head does not authenticate", flippedHead},
        {"cut inside the head", ByteSet(good.begin(), good.begin() + headAt + 20)},
        {"cut inside the frame", ByteSet(good.begin(), good.begin() + 100)},
        {"bytes after a short file's head", joinBytes({shortFile, asBytes("more")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeBytes(folder / "f", c.bytes);
        EXPECT_EQ(decryptFileFast(folder / "f", test::sharedKeys(kPassword)), FileOutcome::Damaged);
        EXPECT_EQ(test::readBytes(folder / "f"), c.bytes);
    }
}

TEST(FolderCrypt, StandardDecryptionWritesNothingForDamagedFiles)
{
    const TempFolder folder, out;
    test::writeBytes(folder / "f", test::patternBytes(2000, 4));
    ASSERT_EQ(encryptFileStandard(folder / "f", folder / "f", test::sharedKeys(kPassword)),
              FileOutcome::Done);
    const ByteSet good = test::readBytes(folder / "f");
    // The payload starts right after the 169-byte frame of kPassword.
    const std::size_t payloadAt = 157 + kPassword.size();

    ByteSet flipped = good;
    // Flipping the top bit of one payload byte should fail authentication.
    flipped[payloadAt + 100] ^= 0x80;
    const struct
    {
        const char* what;
        ByteSet bytes;
        FileOutcome outcome;
    } cases[] = {
        {"a flipped payload bit", flipped, FileOutcome::Damaged},
        {"the last byte cut", ByteSet(good.begin(), good.end() - 1), FileOutcome::Damaged},
        {"cut in the payload", ByteSet(good.begin(), good.begin() + payloadAt + 10),
         FileOutcome::Damaged},
        // The check block cannot be found: it may as well be another password's file.
        {"cut in the check block", ByteSet(good.begin(), good.begin() + 130),
         FileOutcome::WrongPassword},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeBytes(folder / "f", c.bytes);
        EXPECT_EQ(decryptFileStandard(folder / "f", out / "f", test::sharedKeys(kPassword)),
                  c.outcome);
        // No output file may appear for any of these cases, not even a partial one.
        EXPECT_FALSE(fs::exists(out / "f"));
        EXPECT_EQ(test::readBytes(folder / "f"), c.bytes);
    }
}

TEST(FolderCrypt, StandardDecryptionFindsTheFramePiecesWhereverTheyStand)
{
    // Readers search for the frame's pieces; what is left around them, in order, is the
    // payload. The batch tool reads the same way.
    const TempFolder folder, out;
    const ByteSet plain = test::patternBytes(3000, 9);
    test::writeBytes(folder / "f", plain);
    ASSERT_EQ(encryptFileStandard(folder / "f", folder / "f", test::sharedKeys(kPassword)),
              FileOutcome::Done);
    const ByteSet good = test::readBytes(folder / "f");
    const std::size_t payloadAt = 157 + kPassword.size();
    const ByteView frame = ByteView(good).first(payloadAt);
    const ByteView payload = ByteView(good).subspan(payloadAt);
    // The frame splits into a 64-byte kind marker, a 61-byte mode marker, and a check block from
    // offset 125 to the end of the frame, 44 bytes for kPassword.
    const ByteView kind = frame.first(64), mode = frame.subspan(64, 61), check = frame.subspan(125);

    const struct
    {
        const char* what;
        ByteSet bytes;
    } cases[] = {
        {"behind 10 payload bytes", joinBytes({payload.first(10), frame, payload.subspan(10)})},
        {"pieces spread through the payload",
         joinBytes(
             {kind, payload.first(7), mode, payload.subspan(7, 5), check, payload.subspan(12)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::writeBytes(folder / "f", c.bytes);
        EXPECT_EQ(decryptFileStandard(folder / "f", out / "f", test::sharedKeys(kPassword)),
                  FileOutcome::Done);
        EXPECT_EQ(test::readBytes(out / "f"), plain);
    }
}

TEST(FolderCrypt, StandardDecryptionRemovesEveryAnnouncedLayer)
{
    // The batch tool's payload: two layers, the outer one marked as nested.
    const TempFolder folder;
    const ByteSet plain = test::patternBytes(777, 5);
    ByteSet payload = plain;
    EnvelopeKeys keys(kPassword);
    // The inner layer is plain, and the outer one announces that another layer lies inside it.
    EncryptData(payload, keys);
    EncryptData(payload, keys, /*nested=*/true);
    writeStandardFile(folder / "batch", payload);

    EXPECT_EQ(decryptFileStandard(folder / "batch", folder / "plain", test::sharedKeys(kPassword)),
              FileOutcome::Done);
    EXPECT_EQ(test::readBytes(folder / "plain"), plain);
}

TEST(FolderCrypt, StandardDecryptionRefusesMoreLayersThanAnyWriterMakes)
{
    // Each announced layer may cost a password hash and a move of the whole payload: a chain
    // of them is damage, not a file to unwrap for as long as it goes on.
    const TempFolder folder;
    ByteSet payload = test::patternBytes(100, 6);
    EnvelopeKeys keys(kPassword);
    EncryptData(payload, keys);
    // One plain layer plus kMaxEnvelopeLayers nested layers gives kMaxEnvelopeLayers + 1 layers.
    // That chain must be refused as damage.
    for (int layer = 0; layer < kMaxEnvelopeLayers; ++layer) {
        EncryptData(payload, keys, /*nested=*/true);
    }
    writeStandardFile(folder / "chain", payload);

    EXPECT_EQ(decryptFileStandard(folder / "chain", folder / "plain", test::sharedKeys(kPassword)),
              FileOutcome::Damaged);
    // No output is written, even though every layer would authenticate.
    EXPECT_FALSE(fs::exists(folder / "plain"));
}

TEST(FolderCrypt, TargetsThatAreNotRegularFilesAreSkipped)
{
    const TempFolder in, out, elsewhere;
    const ByteSet plain = test::patternBytes(100, 6);
    for (const char* name : {"to-link", "to-folder", "through-file"}) {
        test::writeBytes(in / name, plain);
    }
    test::writeBytes(elsewhere / "victim", asBytes("keep me"));
    // The output name is a symlink to a file in another folder. The run must refuse it and leave
    // both the symlink and the other file as they were.
    fs::create_symlink(elsewhere / "victim", out / "to-link");
    fs::create_directory(out / "to-folder");
    test::writeBytes(out / "file", asBytes("x"));

    EXPECT_EQ(encryptFileStandard(in / "to-link", out / "to-link", test::sharedKeys(kPassword)),
              FileOutcome::NotRegularFile);
    EXPECT_EQ(encryptFileStandard(in / "to-folder", out / "to-folder", test::sharedKeys(kPassword)),
              FileOutcome::NotRegularFile);
    // An output path that runs through a regular file cannot be created, so this counts as a
    // failed write rather than a refusal.
    EXPECT_EQ(
        encryptFileStandard(in / "through-file", out / "file" / "x", test::sharedKeys(kPassword)),
        FileOutcome::WriteFailed);
    EXPECT_EQ(test::readBytes(elsewhere / "victim"), toByteSet("keep me"));
    EXPECT_TRUE(fs::is_symlink(out / "to-link"));

    // In fast mode the file itself is the target: a symlink is never followed.
    fs::create_symlink(in / "to-link", in / "fast-link");
    EXPECT_EQ(encryptFileFast(in / "fast-link", test::sharedKeys(kPassword)),
              FileOutcome::NotRegularFile);
    EXPECT_EQ(test::readBytes(in / "to-link"), plain);
}

TEST(FolderCrypt, SizeLimitsOfStandardMode)
{
    constexpr std::uint64_t kMegabyte = 1048576;
    struct Case
    {
        std::uint64_t size;
        bool encrypts;
        bool decrypts;
    };
    // Encryption accepts sizes up to one byte under 101 MiB, and decryption up to one byte under
    // 111 MiB. 5 << 32 is 20 GiB, beyond any 32-bit size, and both refuse it.
    for (const Case& c : {Case{0, true, true}, Case{100 * kMegabyte, true, true},
                          Case{101 * kMegabyte - 1, true, true}, Case{101 * kMegabyte, false, true},
                          Case{111 * kMegabyte - 1, false, true},
                          Case{111 * kMegabyte, false, false}, Case{5ULL << 32, false, false}}) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(standardEncryptionAccepts(c.size), c.encrypts);
        EXPECT_EQ(standardDecryptionAccepts(c.size), c.decrypts);
    }

    // At the gate, with sparse files: skipped before anything is read or written.
    const TempFolder folder, out;
    for (const auto& [name, size] :
         {std::pair{"101M", 101 * kMegabyte}, std::pair{"111M", 111 * kMegabyte}}) {
        // ftruncate makes sparse files of the exact size without writing the data, so only the
        // size gate is exercised.
        const int fd = ::open((folder / name).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    EXPECT_EQ(encryptFileStandard(folder / "101M", out / "101M", test::sharedKeys(kPassword)),
              FileOutcome::TooLarge);
    EXPECT_EQ(decryptFileStandard(folder / "111M", out / "111M", test::sharedKeys(kPassword)),
              FileOutcome::TooLarge);
    // Both refusals must happen before any output is created.
    EXPECT_EQ(entryCount(out.path()), 0U);
}

// Files are worked on side by side, but a run reports as it always did: on the caller's
// thread, every file started, progressed and finished in the listing's order, a file's
// progress between its start and the next file's, and, with groups of one file (a window that
// shows each file done), every file finished before the next one starts. Skipped files and
// a file too large to be worked on beside others keep their places. So it does with fewer
// threads than it would take, or none (its own thread then does the hashes and every file).
TEST(FolderCrypt, ARunReportsInTheListingsOrderOnTheCallersThread)
{
    struct Case
    {
        std::size_t group;
        std::optional<std::size_t> threads;
    };
    // The cases are groups of one file, the default group with any thread count, the default group
    // with three side threads, and the default group with none.
    for (const auto [group, threads] :
         {Case{1, std::nullopt}, Case{kDefaultCommitGroupFiles, std::nullopt},
          Case{kDefaultCommitGroupFiles, 3}, Case{kDefaultCommitGroupFiles, 0}}) {
        SCOPED_TRACE(testing::Message() << "group " << group << ", threads "
                                        << (threads ? std::to_string(*threads) : "any"));
        // The limit caps side threads for this case only, and std::nullopt leaves the run's own
        // choice.
        const test::SideThreadLimit limit(threads);
        const TempFolder in, out, back;
        // Ten files of very different sizes, one of 9 MiB, so files finish out of order when they
        // are worked on side by side.
        Files plain = makeFiles(in.path(), {0, 70001, 9 << 20, 5, 4096, 1, 30000, 2, 3, 12345});
        // One file each way that the run skips in its place: already encrypted, not encrypted.
        test::writeBytes(in / "file5-skipped", joinBytes({asBytes(KIND_MARKER), asBytes("x")}));
        test::writeBytes(out / "file5-skipped", asBytes("plain"));

        enum class Event { Started, Progress, Finished };
        struct Record
        {
            Event event;
            std::size_t file;
            std::thread::id thread;
        };
        for (const FolderDirection direction :
             {FolderDirection::Encrypt, FolderDirection::Decrypt}) {
            const bool encrypting = direction == FolderDirection::Encrypt;
            SCOPED_TRACE(encrypting ? "encrypt" : "decrypt");
            const std::vector<fs::path> names =
                listFolderFiles(encrypting ? in.path() : out.path()).names;
            // Ten made files plus the skipped one.
            ASSERT_EQ(names.size(), 11U);
            std::vector<Record> records;
            std::size_t current = 0;
            std::map<fs::path, FileOutcome> outcomes;
            test::RunCallbacks observer;
            // Progress callbacks carry no index, so the index of the last started file is kept for
            // them.
            observer.onStarted = [&](std::size_t index, const fs::path& name) {
                EXPECT_EQ(name, names[index]);
                current = index;
                records.push_back({Event::Started, index, std::this_thread::get_id()});
            };
            observer.onProgress = [&](int) {
                records.push_back({Event::Progress, current, std::this_thread::get_id()});
            };
            // The index argument is ignored, and the file is found by name instead, so the name's
            // position in the listing is what gets checked.
            observer.onFinished = [&](std::size_t, const fs::path& name, FileOutcome outcome) {
                const std::size_t index = static_cast<std::size_t>(
                    std::find(names.begin(), names.end(), name) - names.begin());
                outcomes[name] = outcome;
                records.push_back({Event::Finished, index, std::this_thread::get_id()});
            };
            FolderJob job{direction, FolderMode::Standard, encrypting ? in.path() : out.path(),
                          encrypting ? out.path() : back.path(), kPassword};
            job.commitGroupFiles = group;
            const RunResult result = runFolderJob(job, observer);
            ASSERT_EQ(result.status, RunStatus::Ran);

            std::size_t nextStarted = 0;
            std::size_t nextFinished = 0;
            // Events must come on the test's own thread and in listing order. Each progress event
            // must belong to the latest started file, and each file must finish only after it
            // started. With groups of one, a file may start only after the one before it has
            // finished.
            for (const Record& r : records) {
                EXPECT_EQ(r.thread, std::this_thread::get_id());
                switch (r.event) {
                case Event::Started:
                    EXPECT_EQ(r.file, nextStarted++);
                    if (group == 1) {
                        EXPECT_EQ(nextFinished, r.file) << "the file before is not done";
                    }
                    break;
                case Event::Progress:
                    EXPECT_EQ(r.file + 1, nextStarted);
                    break;
                case Event::Finished:
                    EXPECT_EQ(r.file, nextFinished++);
                    EXPECT_LT(r.file, nextStarted);
                    break;
                }
            }
            EXPECT_EQ(nextStarted, names.size());
            EXPECT_EQ(nextFinished, names.size());
            EXPECT_EQ(outcomes["file5-skipped"],
                      encrypting ? FileOutcome::AlreadyEncrypted : FileOutcome::NotEncrypted);
            // Ten files done each way, with the skipped file as the eleventh.
            EXPECT_EQ(result.tally.done(), 10U);
        }
        EXPECT_EQ(readFiles(back.path(), plain), plain);
    }
}

TEST(FolderCrypt, ProgressStopsAtTheStepWhereAFileIsSkipped)
{
    const TempFolder folder, out;
    test::writeBytes(folder / "plain", asBytes("plain content"));
    test::writeBytes(folder / "standard", asBytes("standard content"));
    test::writeBytes(folder / "fast", asBytes("fast content"));
    ASSERT_EQ(
        encryptFileStandard(folder / "standard", folder / "standard", test::sharedKeys(kPassword)),
        FileOutcome::Done);
    ASSERT_EQ(encryptFileFast(folder / "fast", test::sharedKeys(kPassword)), FileOutcome::Done);

    using Operation = std::function<FileOutcome(const FileProgress&)>;
    struct Case
    {
        const char* what;
        Operation operation;
        std::vector<int> positions;
    };
    // name and p are captured by value, because the returned lambda is called after this helper
    // has returned.
    const auto standard = [&](const char* name, ByteView p) {
        return [&, name, p](const FileProgress& progress) {
            return decryptFileStandard(folder / name, out / name, test::sharedKeys(p), progress);
        };
    };
    const auto fastMode = [&](const char* name, ByteView p) {
        return [&, name, p](const FileProgress& progress) {
            return decryptFileFast(folder / name, test::sharedKeys(p), progress);
        };
    };
    // Each case gives the progress positions reported up to the step where the file is done or
    // skipped. For example, a wrong password stops standard decryption at 50 and fast decryption
    // at 40.
    const std::vector<Case> cases{
        {"standard encryption, already encrypted",
         [&](const FileProgress& progress) {
             return encryptFileStandard(folder / "standard", out / "x", test::sharedKeys(kPassword),
                                        progress);
         },
         {30, 60}},
        {"standard decryption, no marker", standard("plain", kPassword), {20, 30}},
        {"standard decryption, wrong password",
         standard("standard", kOtherPassword),
         {20, 30, 40, 50}},
        {"standard decryption", standard("standard", kPassword), {20, 30, 40, 60, 70, 80, 90, 100}},
        {"fast decryption, no marker", fastMode("plain", kPassword), {20, 30}},
        {"fast decryption, wrong password", fastMode("fast", kOtherPassword), {20, 30, 40}},
        {"fast decryption", fastMode("fast", kPassword), {20, 30, 40, 60, 70, 80, 90, 100}},
        {"fast encryption",
         [&](const FileProgress& progress) {
             return encryptFileFast(folder / "plain", test::sharedKeys(kPassword), progress);
         },
         {20, 50, 60, 80, 100}},
    };
    for (const Case& c : cases) {
        std::vector<int> positions;
        // Each reported position is recorded in order, so the list shows exactly where the
        // operation stopped.
        c.operation([&](int position) { positions.push_back(position); });
        EXPECT_EQ(positions, c.positions) << c.what;
    }
}

// Counts the opens of one file from now on.
class OpenWatch
{
public:
    // The descriptor is non-blocking, so touched() returns at once when no event has arrived.
    explicit OpenWatch(const fs::path& file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Opens and reads of the watched file both count, so even a read through an already open
        // descriptor would be seen.
        EXPECT_GE(::inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool touched() const
    {
        // Any event at all means the file was opened or read. With no event the non-blocking read
        // fails, and touched() is false.
        alignas(inotify_event) char buffer[4096];
        return ::read(m_fd, buffer, sizeof buffer) > 0;
    }

private:
    int m_fd;
};

TEST(FolderCrypt, AFileSwappedForASymlinkDuringARunIsNeverFollowed)
{
    // Someone swaps a listed file for a symlink to a private file of theirs... or of another
    // user: before the run opens it, or after (while the run reads it, before the rest of a
    // fast-mode file is copied). The run reads only the file it listed and opened, and never
    // writes through the symlink.
    enum class Moment { BeforeOpening, AfterOpening };
    for (const test::FolderRunKind& scenario : test::kEveryFolderRun) {
        for (const Moment moment : {Moment::BeforeOpening, Moment::AfterOpening}) {
            const bool before = moment == Moment::BeforeOpening;
            SCOPED_TRACE(std::string(scenario.what) + (before ? ", before" : ", after") +
                         " opening");
            const bool standard = scenario.mode == FolderMode::Standard;
            const TempFolder folder, out, elsewhere;
            const ByteSet plain = test::patternBytes(5000, 3);
            test::writeBytes(folder / "victim", plain);
            const ByteSet secret = test::patternBytes(7000, 4);
            test::writeBytes(elsewhere / "secret", secret);
            // Each scenario starts from an encrypting job. A decrypting scenario first encrypts,
            // moves a standard output back into the input folder, and then turns the job around.
            FolderJob job{FolderDirection::Encrypt, scenario.mode, folder.path(),
                          standard ? out.path() : fs::path(), kPassword};
            if (scenario.direction == FolderDirection::Decrypt) {
                ASSERT_EQ(runFolderJob(job).tally.done(), 1U);
                if (standard) {
                    fs::rename(out / "victim", folder / "victim");
                }
                job.direction = FolderDirection::Decrypt;
            }
            const auto swap = [&] {
                fs::remove(folder / "victim");
                fs::create_symlink(elsewhere / "secret", folder / "victim");
            };
            bool swapped = false;
            test::RunCallbacks observer;
            // Swapping at the start of a file puts the symlink there before the run opens it.
            observer.onStarted = [&](std::size_t, const fs::path&) {
                if (before) {
                    swap();
                    swapped = true;
                }
            };
            // The first progress report comes once the file is open, so a swap here happens while
            // the run is reading it.
            observer.onProgress = [&](int) {
                if (!before && !swapped) {
                    swap();
                    swapped = true;
                }
            };
            // The watch starts only after setup, so writing the secret file above does not count.
            const OpenWatch watch(elsewhere / "secret");

            const RunResult result = runFolderJob(job, observer);

            ASSERT_TRUE(swapped);
            EXPECT_FALSE(watch.touched()) << "the symlink's file was opened";
            EXPECT_EQ(test::readBytes(elsewhere / "secret"), secret);
            EXPECT_TRUE(fs::is_symlink(folder / "victim"));
            // A standard run that opened the file before the swap reads it through its descriptor
            // and writes a complete output. In-place runs, and runs that meet the symlink before
            // opening, report NotRegularFile.
            if (standard && !before) {
                // The output comes from the file that was opened, all of it.
                EXPECT_EQ(result.tally.done(), 1U);
                ByteSet expected = test::readBytes(out / "victim");
                if (scenario.direction == FolderDirection::Encrypt) {
                    ASSERT_EQ(decryptFileStandard(out / "victim", out / "back",
                                                  test::sharedKeys(kPassword)),
                              FileOutcome::Done);
                    expected = test::readBytes(out / "back");
                }
                EXPECT_EQ(expected, plain);
            } else {
                // Refused before reading, or a file rewritten in place whose name no longer
                // names it: nothing is written.
                EXPECT_EQ(result.tally.count(FileOutcome::NotRegularFile), 1U);
                EXPECT_FALSE(fs::exists(out / "victim"));
            }
        }
    }
}

// A run reads and writes the folders it opened: both swapped for symlinks to other folders
// while the run is under way are never followed, and every file comes from, and goes to, the
// folders it started with.
TEST(FolderCrypt, FoldersSwappedForSymlinksDuringARunAreNeverFollowed)
{
    for (const test::FolderRunKind& kind : test::kEveryFolderRun) {
        SCOPED_TRACE(kind.what);
        const bool standard = kind.mode == FolderMode::Standard;
        const bool decrypting = kind.direction == FolderDirection::Decrypt;
        const TempFolder root, back;
        const fs::path in = root / "in", out = root / "out";
        const fs::path inDecoy = root / "in-decoy", outDecoy = root / "out-decoy";
        for (const fs::path& folder : {in, out, inDecoy, outDecoy}) {
            fs::create_directory(folder);
        }
        const Files plain = makeFiles(in, {10, 3000, 20, 7, 900, 64, 1, 33});
        Files decoys;
        unsigned seed = 50;
        // Each decoy is 7 bytes longer than its real file, under a different seed, so reading a
        // decoy could never pass for the real file.
        for (const auto& [name, bytes] : plain) {
            decoys[name] = test::patternBytes(bytes.size() + 7, seed++);
            test::writeBytes(inDecoy / name, decoys[name]);
        }
        if (decrypting) {
            // Encrypting in place first, standard into its own input folder, gives the decrypting
            // runs their starting state.
            expectAll(run(FolderDirection::Encrypt, kind.mode, in, standard ? in : "", kPassword),
                      FileOutcome::Done, plain.size());
        }
        test::RunCallbacks observer;
        // The swap happens at the second file's start, once the run has opened both folders, and
        // it affects every file after the first.
        observer.onStarted = [&](std::size_t index, const fs::path&) {
            if (index == 1) {
                fs::rename(in, root / "in-moved");
                fs::create_directory_symlink(inDecoy, in);
                fs::rename(out, root / "out-moved");
                fs::create_directory_symlink(outDecoy, out);
            }
        };

        const RunResult result = runFolderJob(
            FolderJob{kind.direction, kind.mode, in, standard ? out : fs::path(), kPassword},
            observer);

        expectAll(result, FileOutcome::Done, plain.size());
        EXPECT_EQ(readFiles(inDecoy, decoys), decoys) << "the decoy input is left alone";
        EXPECT_EQ(entryCount(outDecoy), 0U) << "nothing is written into the decoy output";
        // What the run wrote, made plain again where it is encrypted, is the listed files.
        const fs::path written = standard ? root / "out-moved" : root / "in-moved";
        if (!decrypting) {
            expectAll(run(FolderDirection::Decrypt, kind.mode, written,
                          standard ? back.path() : fs::path(), kPassword),
                      FileOutcome::Done, plain.size());
        }
        // Encrypting standard runs compare the folder decrypted into back. The others compare the
        // folder the run wrote into.
        EXPECT_EQ(readFiles(!decrypting && standard ? back.path() : written, plain), plain);
    }
}

TEST(FolderCrypt, ARunCountsOnlyFilesAndLeavesEverythingElseAlone)
{
    const TempFolder folder, elsewhere;
    const Files plain = makeFiles(folder.path(), {10, 20});
    fs::create_directory(folder / "sub");
    test::writeBytes(folder / "sub" / "inner", asBytes("inner"));
    test::writeBytes(elsewhere / "target", asBytes("target"));
    fs::create_symlink(elsewhere / "target", folder / "link");
    // A subfolder, a symlink and a FIFO sit beside the two regular files, and none of them may be
    // listed, opened or changed.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    std::size_t listed = 0;
    std::vector<fs::path> started;
    test::RunCallbacks observer;
    observer.onListed = [&](std::span<const fs::path> names) {
        listed = names.size();
    };
    observer.onStarted = [&](std::size_t, const fs::path& name) {
        started.push_back(name);
    };
    for (const FolderMode mode : {FolderMode::Standard, FolderMode::Fast}) {
        started.clear();
        const RunResult result = runFolderJob(
            FolderJob{FolderDirection::Encrypt, mode, folder.path(), folder.path(), kPassword},
            observer);
        EXPECT_EQ(result.fileCount, plain.size());
        EXPECT_EQ(listed, plain.size());
        EXPECT_EQ(started.size(), plain.size());
        EXPECT_EQ(test::readBytes(folder / "sub" / "inner"), toByteSet("inner"));
        EXPECT_EQ(test::readBytes(elsewhere / "target"), toByteSet("target"));
        EXPECT_TRUE(fs::is_symlink(folder / "link"));
        EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
    }

    // A missing output folder without createOutput stops the run before any file, and so does a
    // missing input.
    EXPECT_EQ(runFolderJob(FolderJob{FolderDirection::Encrypt, FolderMode::Standard, folder.path(),
                                     folder / "missing", kPassword})
                  .status,
              RunStatus::OutputNotFolder);
    EXPECT_EQ(encryptFast(folder / "missing").status, RunStatus::InputNotFolder);
}

// A run asked to make its missing output folder leaves none of what it made behind when it
// writes no file; a folder that held a file of the run, or that was there before, stays.
TEST(FolderCrypt, AnOutputFolderMadeForARunThatWritesNothingIsRemoved)
{
    const TempFolder in, root;
    makeFiles(in.path(), {10, 20});
    // Decrypts the plain input folder, which holds only plain files, so every file is skipped and
    // nothing is written.
    const auto decryptInto = [&](const fs::path& output, ByteView password) {
        return runFolderJob(FolderJob{.direction = FolderDirection::Decrypt,
                                      .mode = FolderMode::Standard,
                                      .input = in.path(),
                                      .output = output,
                                      .password = password,
                                      .createOutput = true});
    };
    const TempFolder encrypted;
    expectAll(encryptStandard(in.path(), encrypted.path()), FileOutcome::Done, 2);

    // Every file skipped, and no file to read at all: both leave no folder.
    const fs::path nested = root / "made" / "for" / "it";
    // A wrong password writes nothing, so all three nested folders the run made, up to root/made,
    // must be removed.
    expectAll(runFolderJob(FolderJob{.direction = FolderDirection::Decrypt,
                                     .mode = FolderMode::Standard,
                                     .input = encrypted.path(),
                                     .output = nested,
                                     .password = kOtherPassword,
                                     .createOutput = true}),
              FileOutcome::WrongPassword, 2);
    EXPECT_FALSE(fs::exists(root / "made"));
    EXPECT_EQ(decryptInto(root / "empty-run", kPassword).fileCount, 2U); // plain files: skipped
    EXPECT_FALSE(fs::exists(root / "empty-run"));

    // A parent that was there stays, whatever the run did.
    fs::create_directory(root / "there");
    // Only the folder the run made is removed, while the parent it found stays.
    decryptInto(root / "there" / "new", kPassword);
    EXPECT_TRUE(fs::is_directory(root / "there"));
    EXPECT_FALSE(fs::exists(root / "there" / "new"));

    // A folder that holds a file of the run stays.
    expectAll(runFolderJob(FolderJob{.direction = FolderDirection::Decrypt,
                                     .mode = FolderMode::Standard,
                                     .input = encrypted.path(),
                                     .output = root / "kept" / "out",
                                     .password = kPassword,
                                     .createOutput = true}),
              FileOutcome::Done, 2);
    // Both decrypted files are written, so the folders made for them remain.
    EXPECT_EQ(entryCount(root / "kept" / "out"), 2U);

    // Something else put into the folder meanwhile keeps it.
    test::RunCallbacks observer;
    // The output folder exists by the time a file starts, so a foreign file written into it there
    // must keep the folder.
    observer.onStarted = [&](std::size_t, const fs::path&) {
        test::writeBytes(root / "shared" / "theirs", toByteSet("theirs"));
    };
    runFolderJob(FolderJob{.direction = FolderDirection::Decrypt,
                           .mode = FolderMode::Standard,
                           .input = encrypted.path(),
                           .output = root / "shared",
                           .password = kOtherPassword,
                           .createOutput = true},
                 observer);
    EXPECT_EQ(test::readBytes(root / "shared" / "theirs"), toByteSet("theirs"));

    // Where a file stands in the way, nothing is made and the run says so.
    test::writeBytes(root / "file", toByteSet("x"));
    // A regular file where a parent folder should be means the output cannot be created, and the
    // run stops with that status.
    EXPECT_EQ(decryptInto(root / "file" / "out", kPassword).status, RunStatus::OutputNotCreated);
}

mode_t permissionsOf(const fs::path& path)
{
    struct stat info = {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Only the permission bits are compared, without the file type or the setuid, setgid and
    // sticky bits.
    return info.st_mode & 0777;
}

// An edit made while an in-place run is under way is never overwritten by the output of the
// older content: the file is skipped as changed and keeps the edit, the others are done.
TEST(FolderCrypt, AFileEditedDuringAnInPlaceRunKeepsTheEdit)
{
    for (const test::FolderRunKind& kind : test::kEveryFolderRun) {
        SCOPED_TRACE(kind.what);
        const TempFolder folder;
        const Files plain = makeFiles(folder.path(), {10, 3000, 20});
        const bool standard = kind.mode == FolderMode::Standard;
        const fs::path output = standard ? folder.path() : fs::path();
        if (kind.direction == FolderDirection::Decrypt) {
            expectAll(run(FolderDirection::Encrypt, kind.mode, folder.path(), output, kPassword),
                      FileOutcome::Done, plain.size());
        }
        const fs::path edited = folder / "file2-3000.bin";
        ByteSet expected = test::readBytes(edited);
        expected.push_back('!');
        // The hook appends one byte to the second file before the run's first rename, once only.
        // The run must then see the file as changed and skip it.
        setBeforeRenameHookForTesting([&, renames = 0]() mutable {
            if (++renames == 1) {
                std::ofstream(edited, std::ios::binary | std::ios::app) << '!';
            }
        });

        const RunResult result = run(kind.direction, kind.mode, folder.path(), output, kPassword);
        // The hook is process-wide, so it is cleared before the checks and does not reach later
        // tests.
        setBeforeRenameHookForTesting({});

        EXPECT_EQ(result.tally.done(), 2U);
        EXPECT_EQ(result.tally.count(FileOutcome::ChangedDuringRun), 1U);
        EXPECT_EQ(test::readBytes(edited), expected);
        // The summary text must also report one file changed during the run.
        EXPECT_NE(folderSummaryText(kind.direction, result.tally).find("处理中被改动：1"),
                  std::string::npos);
    }
}

// An output is never more readable than the file it is made from, in either direction: a new
// file takes the source's permission bits, a replaced one loses those the source lacks. In place
// (standard into its own folder, and fast mode) every file keeps its mode.
TEST(FolderCrypt, OutputsAreNoMoreReadableThanTheirSource)
{
    const TempFolder in, out, back;
    const Files plain = makeFiles(in.path(), {10, 20, 30});
    const std::array<fs::path, 3> names{"file1-10.bin", "file2-20.bin", "file3-30.bin"};
    ASSERT_EQ(::chmod((in / names[0]).c_str(), 0600), 0);
    ASSERT_EQ(::chmod((in / names[1]).c_str(), 0640), 0);
    ASSERT_EQ(::chmod((in / names[2]).c_str(), 0600), 0);
    // The old 0644 file is replaced by an output of a 0600 source. 0644 & 0600 gives 0600, so the
    // output is no more readable than its source.
    test::writeBytes(out / names[2], toByteSet("an older encrypted file"));
    ASSERT_EQ(::chmod((out / names[2]).c_str(), 0644), 0);

    expectAll(encryptStandard(in.path(), out.path()), FileOutcome::Done, plain.size());
    EXPECT_EQ(permissionsOf(out / names[0]), 0600U);
    EXPECT_EQ(permissionsOf(out / names[1]), 0640U);
    EXPECT_EQ(permissionsOf(out / names[2]), 0600U);

    // Now the source is 0640 and the old target is 0604. Keeping only the bits both have gives
    // 0600.
    ASSERT_EQ(::chmod((out / names[2]).c_str(), 0640), 0);
    test::writeBytes(back / names[2], toByteSet("an older plain file"));
    ASSERT_EQ(::chmod((back / names[2]).c_str(), 0604), 0);
    expectAll(decryptStandard(out.path(), back.path()), FileOutcome::Done, plain.size());
    EXPECT_EQ(readFiles(back.path(), plain), plain);
    EXPECT_EQ(permissionsOf(back / names[0]), 0600U);
    EXPECT_EQ(permissionsOf(back / names[1]), 0640U);
    EXPECT_EQ(permissionsOf(back / names[2]), 0600U);

    // In place the file keeps its own mode, so a widened 0644 survives standard decryption and
    // then a fast round trip.
    ASSERT_EQ(::chmod((out / names[0]).c_str(), 0644), 0);
    expectAll(decryptStandard(out.path(), out.path()), FileOutcome::Done, plain.size());
    EXPECT_EQ(permissionsOf(out / names[0]), 0644U);
    EXPECT_EQ(permissionsOf(out / names[1]), 0640U);
    expectAll(encryptFast(out.path()), FileOutcome::Done, plain.size());
    expectAll(decryptFast(out.path()), FileOutcome::Done, plain.size());
    EXPECT_EQ(permissionsOf(out / names[0]), 0644U);
    EXPECT_EQ(permissionsOf(out / names[1]), 0640U);
    EXPECT_EQ(readFiles(out.path(), plain), plain);
}

} // namespace
} // namespace corvane
