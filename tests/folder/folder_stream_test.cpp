#include "folder/folder_crypt.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "cipher/data_encryption.h"
#include "common/temporary_files.h"
#include "support/run_callbacks.h"
#include "support/shared_keys.h"
#include "support/test_files.h"

// Standard-mode runs work through each file in pieces: files of many messages come back whole,
// a damaged message in the middle leaves nothing behind, and a run's memory does not follow
// the size of its files.

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const ByteSet kPassword = toByteSet("stream-pass 9");
constexpr std::uint64_t kMiB = 1024 * 1024;

FolderJob standardJob(FolderDirection direction, const fs::path& from, const fs::path& to)
{
    FolderJob job{direction, FolderMode::Standard, from, to, kPassword};
    job.keys = &test::sharedKeys(kPassword);
    return job;
}

// A file of the given size that holds only zeros and takes no room: where only its size matters.
void writeSparse(const fs::path& path, std::uint64_t size)
{
    test::writeBytes(path, {});
    fs::resize_file(path, size);
}

std::size_t ownTemporaryFiles(const fs::path& folder)
{
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        count += isOwnTemporaryFileName(entry.path().filename().string()) ? 1 : 0;
    }
    return count;
}

TEST(FolderStream, FilesOfManyPiecesRoundTripThroughARun)
{
    // Larger than several pieces of every stage, and ending inside a message.
    const std::uint64_t size = 3 * kMiB + 5;
    const TempFolder plain, encrypted, back;
    const ByteSet varied = test::patternBytes(size, 3);
    test::writeBytes(plain / "varied", varied);
    writeSparse(plain / "sparse", size);
    test::writeBytes(plain / "small", asBytes("a few bytes"));

    const RunResult sealed =
        runFolderJob(standardJob(FolderDirection::Encrypt, plain.path(), encrypted.path()));
    ASSERT_EQ(sealed.tally.done(), 3U);
    // The frame, then one envelope around the content, transformed: nothing else.
    EXPECT_EQ(fs::file_size(encrypted / "varied"), 157 + kPassword.size() + envelopeSize(size));

    const RunResult opened =
        runFolderJob(standardJob(FolderDirection::Decrypt, encrypted.path(), back.path()));
    ASSERT_EQ(opened.tally.done(), 3U);
    EXPECT_EQ(test::readBytes(back / "varied"), varied);
    EXPECT_EQ(test::readBytes(back / "sparse"), ByteSet(size, 0));
    EXPECT_EQ(test::readBytes(back / "small"), toByteSet("a few bytes"));
}

TEST(FolderStream, ADamagedMessageInTheMiddleLeavesNoOutputAndNoTemporaryFile)
{
    const TempFolder plain, encrypted, back;
    const ByteSet content = test::patternBytes(kMiB + 77, 5);
    test::writeBytes(plain / "f", content);
    ASSERT_EQ(runFolderJob(standardJob(FolderDirection::Encrypt, plain.path(), encrypted.path()))
                  .tally.done(),
              1U);
    // A bit of the ninth of seventeen messages: eight have authenticated and gone on by then.
    ByteSet damaged = test::readBytes(encrypted / "f");
    const std::size_t at = 157 + kPassword.size() + kEnvelopeHeaderSize +
                           8 * (kEnvelopeMessageSize + kEnvelopeMessageOverhead) + 1000;
    damaged[at] ^= 0x01;
    test::writeBytes(encrypted / "f", damaged);

    // Into another folder, and in place.
    std::vector<int> positions;
    test::RunCallbacks observer;
    observer.onProgress = [&](int position) {
        positions.push_back(position);
    };
    const RunResult other = runFolderJob(
        standardJob(FolderDirection::Decrypt, encrypted.path(), back.path()), observer);
    EXPECT_EQ(other.tally.count(FileOutcome::Damaged), 1U);
    EXPECT_EQ(positions, (std::vector<int>{20, 30, 40, 60, 70, 80}));
    EXPECT_FALSE(fs::exists(back / "f"));
    EXPECT_EQ(ownTemporaryFiles(back.path()), 0U);

    const RunResult inPlace =
        runFolderJob(standardJob(FolderDirection::Decrypt, encrypted.path(), encrypted.path()));
    EXPECT_EQ(inPlace.tally.count(FileOutcome::Damaged), 1U);
    EXPECT_EQ(test::readBytes(encrypted / "f"), damaged);
    EXPECT_EQ(ownTemporaryFiles(encrypted.path()), 0U);
}

TEST(FolderStream, TheBarMovesWithTheBytesBetweenTheFixedPositions)
{
    const std::uint64_t size = 2 * kMiB + 3;
    const TempFolder plain, encrypted, back;
    writeSparse(plain / "f", size);

    struct Heard
    {
        std::vector<int> positions;
        std::vector<StepBytes> bytes;
        std::size_t bytesAfter = 0; // how many positions came before the first bytes
    };
    const auto runHearing = [](const FolderJob& job) {
        Heard heard;
        test::RunCallbacks observer;
        observer.onProgress = [&](int position) {
            heard.positions.push_back(position);
        };
        observer.onBytes = [&](const StepBytes& bytes) {
            if (heard.bytes.empty()) {
                heard.bytesAfter = heard.positions.size();
            }
            heard.bytes.push_back(bytes);
        };
        EXPECT_EQ(runFolderJob(job, observer).tally.done(), 1U);
        return heard;
    };
    const struct
    {
        const char* what;
        FolderJob job;
        std::vector<int> positions; // as before streaming, unchanged
        int from;
        int to;
        std::uint64_t total;
    } cases[] = {
        {"encryption",
         standardJob(FolderDirection::Encrypt, plain.path(), encrypted.path()),
         {30, 60, 70, 80, 100},
         30,
         60,
         size},
        {"decryption",
         standardJob(FolderDirection::Decrypt, encrypted.path(), back.path()),
         {20, 30, 40, 60, 70, 80, 90, 100},
         70,
         80,
         157 + kPassword.size() + envelopeSize(size)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Heard heard = runHearing(c.job);
        EXPECT_EQ(heard.positions, c.positions);
        ASSERT_FALSE(heard.bytes.empty());
        // Between the step's two positions, growing, and whole at its end.
        EXPECT_EQ(heard.positions[heard.bytesAfter - 1], c.from);
        EXPECT_EQ(heard.positions[heard.bytesAfter], c.to);
        std::uint64_t last = 0;
        for (const StepBytes& bytes : heard.bytes) {
            EXPECT_EQ(bytes.from, c.from);
            EXPECT_EQ(bytes.to, c.to);
            EXPECT_EQ(bytes.total, c.total);
            EXPECT_GE(bytes.done, last);
            EXPECT_GE(bytes.position(), c.from);
            EXPECT_LE(bytes.position(), c.to);
            last = bytes.done;
        }
        EXPECT_EQ(heard.bytes.back().done, c.total);
    }
}

// The peak resident memory (KiB) of a child that encrypts and decrypts one sparse file of the
// given size in standard mode, with keys hashed beforehand in this process.
long peakMemoryOfARun(std::uint64_t size)
{
    const TempFolder plain, encrypted, back;
    writeSparse(plain / "f", size);
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const bool done =
            runFolderJob(standardJob(FolderDirection::Encrypt, plain.path(), encrypted.path()))
                    .tally.done() == 1 &&
            runFolderJob(standardJob(FolderDirection::Decrypt, encrypted.path(), back.path()))
                    .tally.done() == 1 &&
            fs::file_size(back / "f") == size;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peak = done ? usage.ru_maxrss : -1;
        (void)!::write(pipe[1], &peak, sizeof peak);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long peak = -1;
    if (::read(pipe[0], &peak, sizeof peak) != sizeof peak) {
        peak = -1;
    }
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    return peak;
}

TEST(FolderStream, ARunsPeakMemoryDoesNotFollowTheFileSize)
{
    // Every key the runs need is derived here first, so that the children hash nothing and
    // differ only in the size of their file.
    {
        const TempFolder plain, encrypted, back;
        test::writeBytes(plain / "f", asBytes("warm"));
        ASSERT_EQ(
            runFolderJob(standardJob(FolderDirection::Encrypt, plain.path(), encrypted.path()))
                .tally.done(),
            1U);
        ASSERT_EQ(runFolderJob(standardJob(FolderDirection::Decrypt, encrypted.path(), back.path()))
                      .tally.done(),
                  1U);
    }
    const long small = peakMemoryOfARun(kMiB);
    const long large = peakMemoryOfARun(64 * kMiB);
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    RecordProperty("peak_kib_1mib", std::to_string(small));
    RecordProperty("peak_kib_64mib", std::to_string(large));
    // A file held whole would add 64 MiB at least; pieces add nothing that grows with it.
    EXPECT_LT(large - small, 8 * 1024)
        << "peak KiB: " << small << " for 1 MiB, " << large << " for 64 MiB";
}

} // namespace
} // namespace corvane
