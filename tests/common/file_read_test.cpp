#include "common/file_read.h"

#include <cstdint>
#include <ostream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace corvane {
namespace {

struct ReadCase
{
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    std::uint64_t cap;
    ReadStatus status;
    std::string content;
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadWholeFile : public FileTest, public testing::WithParamInterface<ReadCase>
{
};

TEST_P(ReadWholeFile, ReportsStatusAndContent)
{
    const ReadCase& c = GetParam();
    const fs::path path = c.make(m_dir);
    // A read that blocks (a FIFO without a writer) ends the test program instead of hanging.
    ::alarm(10);
    const FileContent result = readWholeFile(path, c.cap);
    // The head of the same file: the same refusals, and the first bytes of what reads whole.
    const FileContent head = readFileHead(openRegularFile(path, FollowSymlink::Yes), 4);
    // Opened for a run, a symlink is refused, and everything else opens as it reads.
    const OpenedFile unfollowed = openRegularFile(path, FollowSymlink::No);
    ::alarm(0);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(asText(result.bytes), c.content);
    if (c.status != ReadStatus::TooLarge) {
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(asText(head.bytes), std::string_view(c.content).substr(0, 4));
    }
    const bool symlink = fs::is_symlink(path);
    EXPECT_EQ(unfollowed.status, symlink                            ? ReadStatus::NotRegularFile
                                 : c.status == ReadStatus::TooLarge ? ReadStatus::Ok
                                                                    : c.status);
    EXPECT_EQ(unfollowed.fd.get() >= 0, unfollowed.status == ReadStatus::Ok);
}

// Larger than several of the pieces a read goes in, and not a multiple of one.
std::string patternText(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>((i * 167 + 3) ^ (i >> 11));
    }
    return text;
}

fs::path regular(const fs::path& dir, std::string_view text)
{
    putFile(dir / "file", text);
    return dir / "file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadWholeFile,
    testing::Values(
        ReadCase{"Regular", [](const fs::path& d) { return regular(d, "hello"); }, 100,
                 ReadStatus::Ok, "hello"},
        ReadCase{"Binary", [](const fs::path& d) { return regular(d, std::string("a\0\xff", 3)); },
                 100, ReadStatus::Ok, std::string("a\0\xff", 3)},
        ReadCase{"Empty", [](const fs::path& d) { return regular(d, ""); }, 100, ReadStatus::Ok,
                 ""},
        ReadCase{"SeveralPieces",
                 [](const fs::path& d) { return regular(d, patternText(1300 * 1024 + 123)); },
                 2 << 20, ReadStatus::Ok, patternText(1300 * 1024 + 123)},
        ReadCase{"ExactlyAtCap", [](const fs::path& d) { return regular(d, "0123456789"); }, 10,
                 ReadStatus::Ok, "0123456789"},
        ReadCase{"OverCapByOne", [](const fs::path& d) { return regular(d, "0123456789A"); }, 10,
                 ReadStatus::TooLarge, ""},
        ReadCase{"SymlinkIsFollowed",
                 [](const fs::path& d) {
                     regular(d, "named");
                     fs::create_symlink("file", d / "link");
                     return d / "link";
                 },
                 100, ReadStatus::Ok, "named"},
        ReadCase{"Missing", [](const fs::path& d) { return d / "none"; }, 100, ReadStatus::Missing,
                 ""},
        ReadCase{"DanglingSymlink",
                 [](const fs::path& d) {
                     fs::create_symlink("none", d / "link");
                     return d / "link";
                 },
                 100, ReadStatus::Missing, ""},
        ReadCase{"Directory", [](const fs::path& d) { return d; }, 100, ReadStatus::NotRegularFile,
                 ""},
        ReadCase{"FifoWithoutWriter",
                 [](const fs::path& d) {
                     EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
                     return d / "fifo";
                 },
                 100, ReadStatus::NotRegularFile, ""},
        ReadCase{"CharacterDevice", [](const fs::path&) { return fs::path("/dev/zero"); }, 100,
                 ReadStatus::NotRegularFile, ""},
        ReadCase{"ThroughNonDirectory",
                 [](const fs::path& d) { return regular(d, "x") / "inside"; }, 100,
                 ReadStatus::Unreadable, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadWholeFileExtra, LeavesRoomForWorkInPlace)
{
    const FileContent result = readWholeFile("/proc/self/exe", UINT64_MAX, 12345);
    ASSERT_EQ(result.status, ReadStatus::Ok);
    EXPECT_GE(result.bytes.capacity(), result.bytes.size() + 12345);
}

TEST(ReadWholeFileExtra, CapHoldsBeyondTheReportedSize)
{
    // Kernel files report size 0 yet have content, like a file that grows while it is read:
    // what is read counts against the cap all the same.
    const FileContent whole = readWholeFile("/proc/self/status", 1 << 20);
    ASSERT_EQ(whole.status, ReadStatus::Ok);
    ASSERT_GT(whole.bytes.size(), 100U);
    EXPECT_EQ(readWholeFile("/proc/self/status", 100).status, ReadStatus::TooLarge);
}

// A file larger than the memory the process may have is a memory shortage, told as such, not a
// file that cannot be read. The limit is set in a child, so the test program keeps its own.
TEST_F(FileTest, MemoryShortageWhileReadingIsItsOwnStatus)
{
    const fs::path large = at("large");
    putFile(large, "x");
    fs::resize_file(large, std::uint64_t{1} << 30); // sparse: no disk is used
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{256U << 20, 256U << 20};
        ::setrlimit(RLIMIT_AS, &limit);
        const FileContent content = readWholeFile(large, UINT64_MAX);
        ::_exit(static_cast<int>(content.status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ReadStatus::NoMemory));
}

} // namespace
} // namespace corvane
