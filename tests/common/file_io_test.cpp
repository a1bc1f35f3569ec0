/*
 * Tests the file layer. It covers whole and head reads and opening of each kind of path, atomic
 * and grouped writes (content, mode, owner, symlinks, tails and failures), clearing of leftover
 * temporary files, and the size helpers. The free helpers make and inspect files in a fresh
 * mkdtemp folder that the FileIo fixture creates for each test and removes afterwards. The
 * before-rename hook runs once the temporary file is complete and before it takes the target's
 * name. Tests use it to inspect or change the folder at that moment, or to end the process there.
 * inChild runs such code in a forked child, so exits, resource limits and signal settings stay out
 * of the test process.
 */
#include "common/file_io.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

void putFile(const fs::path& path, std::string_view text)
{
    // Binary and truncating, so the file holds exactly these bytes, including NULs and bytes above
    // 0x7F.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream without an open buffer, so it reads as an
    // empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of the given size that takes no disk space.
void makeSparse(const fs::path& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Growing the length with ftruncate writes no data, so every byte reads back as zero.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

mode_t modeOf(const fs::path& path)
{
    struct stat info = {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // lstat reports a symlink's own mode rather than its target's. The mask keeps permission bits
    // plus setuid, setgid and sticky, and drops the file-type bits.
    return info.st_mode & 07777;
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so that comparisons don't depend on the order the directory lists its entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// The defaults write through symlinks, add no tail and leave the new file's mode to
// writeFileAtomically. Each string part becomes a ByteView over the caller's string, so the parts
// must outlive the call.
WriteResult save(const fs::path& target, std::vector<std::string_view> parts,
                 SymlinkPolicy symlinks = SymlinkPolicy::WriteThrough,
                 const std::optional<FileTail>& tail = std::nullopt,
                 std::optional<unsigned> newFileMode = std::nullopt)
{
    std::vector<ByteView> views;
    for (const std::string_view part : parts) {
        views.push_back(asBytes(part));
    }
    return writeFileAtomically(target, views, symlinks, tail, newFileMode);
}

// A descriptor of a file, for a tail copied from it.
UniqueFd openForTail(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // On failure the test is marked failed, and the returned handle is empty rather than the test
    // stopping.
    EXPECT_TRUE(fd) << path;
    return fd;
}

// Makes a file look untouched for an hour, as a temporary left by a crash looks to the next
// run some time later.
void ageFile(const fs::path& path)
{
    // Both access and modification times go back one hour. AT_SYMLINK_NOFOLLOW ages a symlink
    // itself and not the file it names.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, such as the default action of SIGXFSZ, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileIo : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "corvane-io-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, so pattern names the created folder
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // Clears any hook so that it can't fire during a later test, whose captured references
        // would no longer be valid.
        setBeforeRenameHookForTesting({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path at(std::string_view name) const { return m_dir / name; }

    fs::path m_dir;
};

// ----------------------------------------------------------------------------------------------
// readWholeFile

struct ReadCase
{
    const char* name;
    // Builds the case's file in the given folder and returns the path to read.
    std::function<fs::path(const fs::path& dir)> make;
    // The size limit passed to readWholeFile.
    std::uint64_t cap;
    ReadStatus status;
    std::string content;
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class ReadWholeFile : public FileIo, public testing::WithParamInterface<ReadCase>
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
    // The head is compared only when the whole read did not stop at the cap. For OverCapByOne the
    // expected content is empty, while a four-byte head of that file is not.
    if (c.status != ReadStatus::TooLarge) {
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(asText(head.bytes), std::string_view(c.content).substr(0, 4));
    }
    const bool symlink = fs::is_symlink(path);
    // Not following, a symlink is refused even when it dangles, where the whole read reports
    // Missing. A file over the cap opens fine, because opening reads nothing.
    EXPECT_EQ(unfollowed.status, symlink                            ? ReadStatus::NotRegularFile
                                 : c.status == ReadStatus::TooLarge ? ReadStatus::Ok
                                                                    : c.status);
    // A descriptor is held exactly when the open succeeded.
    EXPECT_EQ(unfollowed.fd.get() >= 0, unfollowed.status == ReadStatus::Ok);
}

// Larger than several of the pieces a read goes in, and not a multiple of one.
std::string patternText(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte depends on its index, so a piece placed at the wrong offset would change the
        // content.
        text[i] = static_cast<char>((i * 167 + 3) ^ (i >> 11));
    }
    return text;
}

fs::path regular(const fs::path& dir, std::string_view text)
{
    // Always the same name, "file", so the symlink case can link to it by that name.
    putFile(dir / "file", text);
    return dir / "file";
}

// ExactlyAtCap and OverCapByOne bracket the cap: ten bytes under a cap of 10 read whole, and
// eleven report TooLarge with no bytes. ThroughNonDirectory asks for a path below a regular file,
// which cannot be opened and counts as Unreadable, not Missing. /dev/zero would never reach its
// end, so it has to be refused by its kind.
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
                     // A relative link, resolved against the folder the link is in.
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
    // UINT64_MAX leaves the cap out of play. The third argument asks for at least 12345 bytes of
    // spare capacity beyond the content.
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
    // /proc/self/status read whole exceeds 100 bytes (checked just above), so a cap of 100 must
    // fail even though the reported size is 0.
    EXPECT_EQ(readWholeFile("/proc/self/status", 100).status, ReadStatus::TooLarge);
}

// ----------------------------------------------------------------------------------------------
// writeFileAtomically

TEST_F(FileIo, NewFileHasThePartsInOrderAndTheCreationMode)
{
    // Umask 027 removes group write and every permission for others from newly created files.
    const mode_t oldMask = ::umask(027);
    // An empty part and bytes above 0x7F must come through in order and unchanged.
    EXPECT_EQ(save(at("plain"), {"ab", "", "cd", "\xA3\xAC"}).status, WriteStatus::Ok);
    EXPECT_EQ(save(at("private"), {"x"}, SymlinkPolicy::Refuse, std::nullopt, 0600).status,
              WriteStatus::Ok);
    ::umask(oldMask);

    EXPECT_EQ(contentOf(at("plain")), "abcd\xA3\xAC");
    // A new file without a requested mode gets 0640 under umask 027, the same as 0666 less that
    // umask.
    EXPECT_EQ(modeOf(at("plain")), 0640U);
    // The explicit 0600 has no group or other bits, so the umask leaves it as asked.
    EXPECT_EQ(modeOf(at("private")), 0600U);
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"plain", "private"}));
}

// The mode of a written file, by both writers: an output made from another file is never more
// readable than that file, a file of secrets is always as asked, and the umask narrows only
// new files.
TEST_F(FileIo, ModeFollowsTheRuleInBothWriters)
{
    // Worked through with umask 027. A new 0666 source gives 0666 & ~027 = 0640. A replaced 0604
    // target with a 0660 source keeps only the bits both have, 0600. The existing setgid bit of
    // 02750 survives, giving 02700. KeepExisting leaves 0644, and Always sets 0600 whatever was
    // there.
    const struct
    {
        const char* name;
        std::optional<mode_t> existing; // the target's mode before the write; none: a new file
        unsigned source;                // newFileMode
        ModeRule rule;
        mode_t expected;
    } cases[] = {
        {"new, private source", std::nullopt, 0600, ModeRule::NoWiderThanSource, 0600},
        {"new, open source less umask", std::nullopt, 0666, ModeRule::NoWiderThanSource, 0640},
        {"new, executable source", std::nullopt, 0750, ModeRule::NoWiderThanSource, 0750},
        {"replaced, wider than source", 0644, 0600, ModeRule::NoWiderThanSource, 0600},
        {"replaced, narrower than source", 0640, 0666, ModeRule::NoWiderThanSource, 0640},
        {"replaced, bits of each", 0604, 0660, ModeRule::NoWiderThanSource, 0600},
        {"replaced, special bits stay", 02750, 0700, ModeRule::NoWiderThanSource, 02700},
        {"replaced, kept", 0644, 0600, ModeRule::KeepExisting, 0644},
        {"replaced, secret", 0644, 0600, ModeRule::Always, 0600},
    };
    const mode_t oldMask = ::umask(027);
    for (const auto& c : cases) {
        // Each case runs through writeFileAtomically and through FileGroupWriter, which must give
        // the same mode.
        for (const bool grouped : {false, true}) {
            const fs::path target = at("target");
            std::error_code ignored;
            // Removed first, so a new-file case starts with no target and a replacement case
            // starts from exactly its given mode.
            fs::remove(target, ignored);
            if (c.existing) {
                putFile(target, "old");
                ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
            }
            const std::array<ByteView, 1> parts{asBytes(std::string_view("new"))};
            WriteResult written;
            if (grouped) {
                FileGroupWriter writer(m_dir);
                ASSERT_EQ(
                    writer.stage("target", parts, std::nullopt, std::nullopt, c.source, c.rule)
                        .status,
                    WriteStatus::Ok);
                // commit returns one result per staged file, and this writer staged one.
                written = writer.commit().front();
            } else {
                written = writeFileAtomically(target, parts, SymlinkPolicy::Refuse, std::nullopt,
                                              c.source, c.rule);
            }
            EXPECT_EQ(written.status, WriteStatus::Ok) << c.name;
            EXPECT_EQ(contentOf(target), "new") << c.name;
            EXPECT_EQ(modeOf(target), c.expected) << c.name << (grouped ? " (group)" : "");
        }
    }
    ::umask(oldMask);
}

// Large contents go to the disk the direct way in whole aligned blocks where the file system
// allows, the rest the ordinary way: the bytes are the same however the parts fall.
TEST_F(FileIo, LargeContentIsExactWhereverItsPartsEnd)
{
    // Nine MiB and 333 bytes, so the end falls 333 bytes past a MiB boundary.
    constexpr std::size_t kMiB = 1024 * 1024;
    std::string bytes(9 * kMiB + 333, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes vary with the index, so shifted or duplicated data cannot match.
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 12));
    }
    const std::string_view all(bytes);
    // The tail from offset 4 of these ten digits is "456789", appended to the expectation below.
    putFile(at("source"), "0123456789");
    const UniqueFd source = openForTail(at("source"));
    // The odd split is 100, 8 MiB + 5 and 1 MiB + 228 bytes. The whole-block split is 3 MiB then 6
    // MiB without the last 333 bytes. The tail case writes 8 MiB + 1 bytes, then six from the
    // source.
    const struct
    {
        const char* name;
        std::vector<std::string_view> parts;
        std::optional<FileTail> tail;
    } cases[] = {
        {"one part", {all}, std::nullopt},
        {"odd parts",
         {all.substr(0, 100), all.substr(100, 8 * kMiB + 5), all.substr(8 * kMiB + 105)},
         std::nullopt},
        {"whole blocks", {all.substr(0, 3 * kMiB), all.substr(3 * kMiB, 6 * kMiB)}, std::nullopt},
        {"with a tail", {all.substr(0, 8 * kMiB + 1)}, FileTail{source.get(), 4}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(save(at("target"), c.parts, SymlinkPolicy::Refuse, c.tail).status,
                  WriteStatus::Ok)
            << c.name;
        std::string expected;
        for (const std::string_view part : c.parts) {
            expected += part;
        }
        if (c.tail) {
            expected += "456789";
        }
        // EXPECT_TRUE keeps a failure from printing the multi-megabyte strings.
        EXPECT_TRUE(contentOf(at("target")) == expected) << c.name;
    }
}

TEST_F(FileIo, ReplacementKeepsModeAndOwnerAndHasExactContent)
{
    // Longer than "new", so any old bytes left past the new end would show.
    putFile(at("f"), "an old content that is longer than the new one");
    ASSERT_EQ(::chmod(at("f").c_str(), 0640), 0);
    // Only root can hand a file to another owner, so the owner check runs only then.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(at("f").c_str(), 1234, 5678), 0);
    }

    // With the default write-through policy and no requested mode, the replacement takes the old
    // file's mode and owner.
    ASSERT_EQ(save(at("f"), {"new"}).status, WriteStatus::Ok);

    EXPECT_EQ(contentOf(at("f")), "new");
    EXPECT_EQ(modeOf(at("f")), 0640U);
    if (root) {
        struct stat info = {};
        ASSERT_EQ(::stat(at("f").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234U);
        EXPECT_EQ(info.st_gid, 5678U);
    }
    // No temporary file is left behind the replacement.
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{"f"});
}

// One tail offset, whether the save should succeed, and the target's content afterwards.
struct TailCase
{
    const char* name;
    std::uint64_t offset;
    bool ok;
    std::string expected; // the target afterwards
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const TailCase& c, std::ostream* out)
{
    *out << c.name;
}

class WriteWithTail : public FileIo, public testing::WithParamInterface<TailCase>
{
};

TEST_P(WriteWithTail, AppendsTheSourceFromTheOffset)
{
    const TailCase& c = GetParam();
    putFile(at("source"), "0123456789");
    // A starting content of "old" shows whether a failed save left the target alone.
    putFile(at("target"), "old");
    const UniqueFd source = openForTail(at("source"));

    const WriteResult result =
        save(at("target"), {"HEAD", "-"}, SymlinkPolicy::Refuse, FileTail{source.get(), c.offset});

    EXPECT_EQ(result.status, c.ok ? WriteStatus::Ok : WriteStatus::Failed);
    EXPECT_EQ(contentOf(at("target")), c.expected);
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"source", "target"}));
}

// Offset 10 is the source's end and appends nothing. Offset 11 is past it, so the save fails and
// the target stays "old".
INSTANTIATE_TEST_SUITE_P(Cases, WriteWithTail,
                         testing::Values(TailCase{"Whole", 0, true, "HEAD-0123456789"},
                                         TailCase{"FromMiddle", 4, true, "HEAD-456789"},
                                         TailCase{"AtEnd", 10, true, "HEAD-"},
                                         TailCase{"PastEnd", 11, false, "old"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileIo, TailIsReadThroughTheDescriptorNeverByName)
{
    // The source's name now names another file: the copy still takes the opened one.
    putFile(at("source"), "0123456789");
    putFile(at("secret"), "SECRET-SECRET");
    putFile(at("target"), "old");
    const UniqueFd source = openForTail(at("source"));
    // After this the name leads to "secret". A read by name at offset 4 would append "ET-SECRET".
    fs::remove(at("source"));
    fs::create_symlink("secret", at("source"));

    ASSERT_EQ(save(at("target"), {"H"}, SymlinkPolicy::Refuse, FileTail{source.get(), 4}).status,
              WriteStatus::Ok);
    EXPECT_EQ(contentOf(at("target")), "H456789");
    // An invalid descriptor fails the save without touching the earlier result.
    EXPECT_EQ(save(at("target"), {"H"}, SymlinkPolicy::Refuse, FileTail{-1, 0}).status,
              WriteStatus::Failed);
    EXPECT_EQ(contentOf(at("target")), "H456789");
}

TEST_F(FileIo, TailOfTheTargetItselfRewritesItsHead)
{
    // How a file is rewritten in place: a new head, then the rest of the old file.
    putFile(at("f"), "plain-rest of the file");
    // Opened before the save, so it still reads the old content while the new file is written.
    // Offset 5 skips "plain".
    const UniqueFd source = openForTail(at("f"));
    ASSERT_EQ(save(at("f"), {"SEALED"}, SymlinkPolicy::Refuse, FileTail{source.get(), 5}).status,
              WriteStatus::Ok);
    EXPECT_EQ(contentOf(at("f")), "SEALED-rest of the file");
}

TEST_F(FileIo, TailOfALargeSparseFileIsCopiedWhole)
{
    // 48 MiB, mostly never written, with markers only at its two ends.
    constexpr std::uint64_t kSize = 48ULL << 20;
    makeSparse(at("big"), kSize);
    {
        std::fstream out(at("big"), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(3);
        out.write("abc", 3);
        out.seekp(static_cast<std::streamoff>(kSize - 3));
        out.write("END", 3);
    }

    const UniqueFd source = openForTail(at("big"));
    ASSERT_EQ(save(at("out"), {"HDR"}, SymlinkPolicy::Refuse, FileTail{source.get(), 3}).status,
              WriteStatus::Ok);

    const std::string copy = contentOf(at("out"));
    // "HDR" plus the kSize - 3 bytes from offset 3 make kSize bytes in all.
    ASSERT_EQ(copy.size(), 3 + kSize - 3);
    EXPECT_EQ(copy.substr(0, 6), "HDRabc");
    EXPECT_EQ(copy.substr(copy.size() - 3), "END");
    // The unwritten middle of the sparse source must arrive as zeros.
    EXPECT_TRUE(std::all_of(copy.begin() + 6, copy.end() - 3, [](char c) { return c == 0; }));
}

TEST_F(FileIo, SymlinkTargetIsWrittenThroughAChain)
{
    // link2 leads to link1, which leads to real/file, which lives in a subfolder.
    fs::create_directory(at("real"));
    putFile(at("real/file"), "old");
    ASSERT_EQ(::chmod(at("real/file").c_str(), 0604), 0);
    fs::create_symlink("real/file", at("link1"));
    fs::create_symlink("link1", at("link2"));

    ASSERT_EQ(save(at("link2"), {"new"}).status, WriteStatus::Ok);

    EXPECT_TRUE(fs::is_symlink(at("link2")));
    EXPECT_TRUE(fs::is_symlink(at("link1")));
    EXPECT_EQ(contentOf(at("real/file")), "new");
    // The real file keeps its 0604 mode, and both links stay links.
    EXPECT_EQ(modeOf(at("real/file")), 0604U);
    // No temporary file is left in the real file's folder.
    EXPECT_EQ(namesIn(at("real")), std::vector<std::string>{"file"});
}

TEST_F(FileIo, DanglingSymlinkIsWrittenThroughToTheFileItNames)
{
    // The link names a file that does not exist yet: the save creates "named" and keeps the link.
    fs::create_symlink("named", at("link"));
    ASSERT_EQ(save(at("link"), {"new"}).status, WriteStatus::Ok);
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(contentOf(at("named")), "new");
}

// Nothing is written in any case: the old file, the empty folder and the folder's names are
// checked afterwards.
TEST_F(FileIo, RefusedOrIrregularTargetsAreLeftAlone)
{
    putFile(at("file"), "old");
    fs::create_symlink("file", at("link"));
    fs::create_directory(at("dir"));
    fs::create_symlink("dir", at("dirlink"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // A link to itself can never resolve.
    fs::create_symlink("link3", at("link3")); // a loop

    // Under Refuse, a link to a regular file is refused as not regular. A folder, a link to one,
    // and a FIFO are refused even when writing through. The self-loop and paths through a missing
    // folder or a regular file fail with an error number instead.
    const struct
    {
        const char* name;
        SymlinkPolicy policy;
        WriteStatus status;
    } cases[] = {
        {"link", SymlinkPolicy::Refuse, WriteStatus::TargetNotRegular},
        {"dir", SymlinkPolicy::WriteThrough, WriteStatus::TargetNotRegular},
        {"dirlink", SymlinkPolicy::WriteThrough, WriteStatus::TargetNotRegular},
        {"fifo", SymlinkPolicy::WriteThrough, WriteStatus::TargetNotRegular},
        {"link3", SymlinkPolicy::WriteThrough, WriteStatus::Failed},
        {"file/inside", SymlinkPolicy::WriteThrough, WriteStatus::Failed},
        {"nodir/file", SymlinkPolicy::WriteThrough, WriteStatus::Failed},
    };
    const std::vector<std::string> before = namesIn(m_dir);
    for (const auto& c : cases) {
        const WriteResult result = save(at(c.name), {"new"}, c.policy);
        EXPECT_EQ(result.status, c.status) << c.name;
        // An error number is set exactly when the status is Failed, and not for a refusal.
        EXPECT_EQ(result.error != 0, c.status == WriteStatus::Failed) << c.name;
    }
    EXPECT_EQ(contentOf(at("file")), "old");
    EXPECT_TRUE(fs::is_empty(at("dir")));
    EXPECT_EQ(namesIn(m_dir), before);
}

TEST_F(FileIo, FileSizeLimitMakesTheWriteFailAndLeavesNothing)
{
    // 64 KiB, over the 4096-byte limit set in the child.
    const std::string big(64 * 1024, 'x');
    // Nine MiB, so the limit is hit on the large-content path too.
    const std::string large(9 * 1024 * 1024, 'y'); // written the direct way where it can be
    putFile(at("source"), big);
    const UniqueFd source = openForTail(at("source"));
    const struct
    {
        const char* name;
        std::string_view part;
        std::optional<FileTail> tail;
    } cases[] = {
        {"parts", big, std::nullopt},
        {"large parts", large, std::nullopt},
        {"tail", "head", FileTail{source.get(), 0}},
    };
    for (const auto& c : cases) {
        putFile(at("target"), "old");
        const int exitCode = inChild([&] {
            // As after a full disk: the write fails with EFBIG instead of killing the program.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const WriteResult result = save(at("target"), {c.part}, SymlinkPolicy::Refuse, c.tail);
            // The child exits 0 only when the save reported Failed with EFBIG.
            return result.status == WriteStatus::Failed && result.error == EFBIG ? 0 : 1;
        });
        EXPECT_EQ(exitCode, 0) << c.name;
        // The parent checks that the target kept its content and that no partly written temporary
        // file remains.
        EXPECT_EQ(contentOf(at("target")), "old") << c.name;
        EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"source", "target"})) << c.name;
    }
}

TEST_F(FileIo, BeforeRenameTheTemporaryFileIsCompleteAndTheTargetOld)
{
    putFile(at("f"), "old");
    bool called = false;
    // Runs between the complete temporary file and the rename.
    setBeforeRenameHookForTesting([&] {
        called = true;
        const std::vector<std::string> names = namesIn(m_dir);
        // ASSERT here leaves only the hook's lambda, not the test.
        ASSERT_EQ(names.size(), 2U);
        // The folder holds "f" and the temporary file, so whichever name is not "f" is the
        // temporary one.
        const std::string& temporary = names[0] == "f" ? names[1] : names[0];
        EXPECT_TRUE(isOwnTemporaryFileName(temporary)) << temporary;
        // The two parts are already joined in full before the rename.
        EXPECT_EQ(contentOf(at(temporary)), "new content");
        EXPECT_EQ(contentOf(at("f")), "old");
    });

    ASSERT_EQ(save(at("f"), {"new ", "content"}).status, WriteStatus::Ok);

    EXPECT_TRUE(called);
    EXPECT_EQ(contentOf(at("f")), "new content");
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{"f"});
}

// A file rewritten in place is replaced only while it is exactly the version read: whatever
// happened to it between staging and commit stays, and the rest of the group is committed.
TEST_F(FileIo, GroupReplacesOnlyAFileStillAsRead)
{
    // "rewritten at the same size" writes four bytes over four ("edit" over "text"), so size alone
    // cannot show the change. "saved over by rename" gives the name a new file. A symlink in its
    // place is refused as not regular, while every other change is reported as TargetChanged.
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> change;
        WriteStatus expected;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, WriteStatus::Ok},
        {"appended to",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "!"; },
         WriteStatus::TargetChanged},
        {"rewritten at the same size", [](const fs::path& f) { putFile(f, "edit"); },
         WriteStatus::TargetChanged},
        {"mode changed", [](const fs::path& f) { ::chmod(f.c_str(), 0600); },
         WriteStatus::TargetChanged},
        {"saved over by rename",
         [](const fs::path& f) {
             putFile(f.string() + ".new", "edit");
             fs::rename(f.string() + ".new", f);
         },
         WriteStatus::TargetChanged},
        {"removed", [](const fs::path& f) { fs::remove(f); }, WriteStatus::TargetChanged},
        {"a symlink now",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink("g", f);
         },
         WriteStatus::TargetNotRegular},
    };
    for (const auto& c : cases) {
        putFile(at("f"), "text");
        putFile(at("g"), "other");
        ASSERT_EQ(::chmod(at("f").c_str(), 0644), 0);
        // The version recorded at this open is what the staged write of f is checked against.
        const OpenedFile f = openRegularFile(at("f"));
        const OpenedFile g = openRegularFile(at("g"));
        FileGroupWriter writer(m_dir);
        const std::array<ByteView, 1> newF{asBytes(std::string_view("new f"))};
        const std::array<ByteView, 1> newG{asBytes(std::string_view("new g"))};
        ASSERT_EQ(writer.stage("f", newF, std::nullopt, f.version).status, WriteStatus::Ok);
        ASSERT_EQ(writer.stage("g", newG, std::nullopt, g.version).status, WriteStatus::Ok);
        std::string before;
        // The captured flag makes the change happen once, at the first rename, whichever file
        // comes first.
        setBeforeRenameHookForTesting([&, changed = false]() mutable {
            if (!changed) {
                changed = true;
                c.change(at("f"));
                // Records f as it is after the change, or empty when no regular file is left
                // there.
                before = fs::is_regular_file(fs::symlink_status(at("f"))) ? contentOf(at("f"))
                                                                          : std::string();
            }
        });

        const std::vector<WriteResult> results = writer.commit();
        setBeforeRenameHookForTesting({});

        ASSERT_EQ(results.size(), 2U);
        EXPECT_EQ(results[0].status, c.expected) << c.name;
        // g is committed whatever happened to f.
        EXPECT_EQ(results[1].status, WriteStatus::Ok) << c.name;
        EXPECT_EQ(contentOf(at("g")), "new g") << c.name;
        if (c.expected == WriteStatus::Ok) {
            EXPECT_EQ(contentOf(at("f")), "new f");
        } else if (fs::is_regular_file(fs::symlink_status(at("f")))) {
            EXPECT_EQ(contentOf(at("f")), before) << c.name << ": the change stays";
        }
        for (const std::string& name : namesIn(m_dir)) {
            // Even when f is refused, its staged temporary file must not remain.
            EXPECT_FALSE(isOwnTemporaryFileName(name)) << c.name;
        }
        std::error_code ignored;
        // Without this, the next case's putFile on a leftover symlink f would write through it
        // into g.
        fs::remove(at("f"), ignored);
    }
}

TEST_F(FileIo, CrashBeforeRenameLeavesTheOldFileAndATemporaryTheNextSaveClears)
{
    putFile(at("f"), "old");
    const int exitCode = inChild([&] {
        // The child dies with 42 at the moment the new content is complete but not yet renamed.
        setBeforeRenameHookForTesting([] { ::_exit(42); });
        save(at("f"), {"new"});
        return 0;
    });
    ASSERT_EQ(exitCode, 42);
    EXPECT_EQ(contentOf(at("f")), "old");
    const std::vector<std::string> names = namesIn(m_dir);
    ASSERT_EQ(names.size(), 2U);
    const std::string temporary = names[0] == "f" ? names[1] : names[0];
    ASSERT_TRUE(isOwnTemporaryFileName(temporary)) << temporary;

    // Any save into the folder clears it, once it has been left alone for a while.
    ageFile(at(temporary));
    ASSERT_EQ(save(at("other"), {"x"}).status, WriteStatus::Ok);
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"f", "other"}));
}

TEST_F(FileIo, CleanUpRemovesOnlyWhatIsOursBeyondDoubt)
{
    // Twenty characters after the prefix, the same length as the name the recognizer accepts
    // below. ownName changes only the last character.
    const std::string own = ".corvane-tmp-ABCDEFGHIJabcdefghij";
    const auto ownName = [&](char last) {
        return own.substr(0, own.size() - 1) + last;
    };
    putFile(at(own), "stale");              // removed
    // Not aged, so it stays because it is too young.
    putFile(at(ownName('0')), "fresh");     // being written: too young
    putFile(at(ownName('1')), "locked");    // a writer still holds it
    putFile(at(ownName('2')), "two links"); // also known by another name
    fs::create_hard_link(at(ownName('2')), at("hard link"));
    // Never aged, and a folder.
    fs::create_directory(at(ownName('3'))); // a folder
    putFile(at("target of link"), "kept");
    // A symlink with an own-looking name. ageFile ages the link itself, and removal must not reach
    // "target of link".
    fs::create_symlink("target of link", at(ownName('4')));              // a symlink
    putFile(at(".cvtmp-ABCDEFabcdef"), "earlier shape: maybe a user's"); // left alone
    putFile(at(".corvane-tmp-short"), "not our shape");
    for (const std::string& name :
         {own, ownName('1'), ownName('2'), ownName('4'), std::string(".cvtmp-ABCDEFabcdef"),
          std::string(".corvane-tmp-short")}) {
        ageFile(at(name));
    }
    const UniqueFd writer(::open(at(ownName('1')).c_str(), O_RDONLY | O_CLOEXEC));
    // An exclusive flock on the file marks it as still held by a writer.
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    const std::vector<std::string> before = namesIn(m_dir);

    // Of all the candidates only `own` is aged, unlocked, a regular file with a single link, and
    // of the own name shape. The count returned is 1.
    EXPECT_EQ(removeStaleTemporaryFiles(m_dir), 1U);

    std::vector<std::string> expected = before;
    expected.erase(std::find(expected.begin(), expected.end(), own));
    EXPECT_EQ(namesIn(m_dir), expected);
    EXPECT_EQ(contentOf(at("target of link")), "kept");
}

TEST(TemporaryFileName, RecognisesOnlyItsOwnPattern)
{
    // The accepted shape: the prefix followed by twenty letters or digits.
    EXPECT_TRUE(isOwnTemporaryFileName(".corvane-tmp-ABCDEFGHIJabcdefgh09"));
    // Rejected in turn: empty, the prefix alone, one character short, one character too many, a
    // '-' inside, no leading dot, the earlier shape, and an unrelated name.
    for (const char* name :
         {"", ".corvane-tmp-", ".corvane-tmp-ABCDEFGHIJabcdefgh0",
          ".corvane-tmp-ABCDEFGHIJabcdefgh09x", ".corvane-tmp-ABCDEFGHIJ-bcdefgh09",
          "corvane-tmp-ABCDEFGHIJabcdefgh09x", ".cvtmp-ABCDEFabcd09", "file.txt"}) {
        EXPECT_FALSE(isOwnTemporaryFileName(name)) << name;
    }
    // The earlier shape is recognized only by its own function, and ".cvtmp-notes" does not fit
    // it.
    EXPECT_TRUE(isEarlierTemporaryFileName(".cvtmp-ABCDEFabcd09"));
    EXPECT_FALSE(isEarlierTemporaryFileName(".cvtmp-notes"));
}

// ----------------------------------------------------------------------------------------------
// Sizes

TEST_F(FileIo, SizesAreExactAndTruncatedToWholeMegabytes)
{
    // Megabytes are truncated: 1048575 bytes is 0, and 101 MiB less one byte is 100. 3 GiB is 3072
    // and takes no disk space because the file is sparse.
    const struct
    {
        std::uint64_t bytes;
        std::int64_t megabytes;
    } cases[] = {
        {0, 0}, {1048575, 0}, {1048576, 1}, {101 * 1048576ULL - 1, 100}, {3ULL << 30, 3072},
    };
    for (const auto& c : cases) {
        makeSparse(at("f"), c.bytes);
        EXPECT_EQ(fileSize(at("f")), c.bytes);
        EXPECT_EQ(wholeMegabytes(at("f")), c.megabytes) << c.bytes;
    }
    // The read cap of a limit is its last size: one byte more is a megabyte more.
    for (const std::int64_t limit : {0, 100, 110, 200}) {
        // From the two checks, cap is (limit + 1) MiB − 1. For 100 that is 105906175; one byte
        // more reaches 101.
        const std::uint64_t cap = largestSizeOfWholeMegabytes(limit);
        EXPECT_EQ(wholeMegabytes(cap), limit);
        EXPECT_EQ(wholeMegabytes(cap + 1), limit + 1);
    }
    fs::create_symlink("f", at("link"));
    // fileSize follows the link to f, which the last case left at 3 GiB.
    EXPECT_EQ(fileSize(at("link")), 3ULL << 30);
    // A missing file has no size, and counts as 0 megabytes.
    EXPECT_EQ(fileSize(at("none")), std::nullopt);
    EXPECT_EQ(wholeMegabytes(at("none")), 0);
}

} // namespace
} // namespace corvane
