#pragma once

// Helpers of the tests of reading and writing files: a fresh folder per test, files put and
// read back, and a save of string parts.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "common/byte_set.h"
#include "common/test_seams.h"
#include "common/unique_fd.h"
#include "common/write_result.h"

namespace corvane {

namespace fs = std::filesystem;

inline void putFile(const fs::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of the given size that takes no disk space.
inline void makeSparse(const fs::path& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

inline mode_t modeOf(const fs::path& path)
{
    struct stat info = {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

inline std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline WriteResult save(const fs::path& target, std::vector<std::string_view> parts,
                        SymlinkPolicy symlinks = SymlinkPolicy::WriteThrough,
                        const std::optional<FileTail>& tail = std::nullopt,
                        std::optional<unsigned> newFileMode = std::nullopt)
{
    std::vector<ByteView> views;
    for (const std::string_view part : parts) {
        views.push_back(asBytes(part));
    }
    return writeFileAtomically(target, views,
                               {.symlinks = symlinks, .tail = tail, .newFileMode = newFileMode});
}

// A descriptor of a file, for a tail copied from it.
inline UniqueFd openForTail(const fs::path& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    return fd;
}

// Makes a file look untouched for an hour, as a temporary left by a crash looks to the next
// run some time later.
inline void ageFile(const fs::path& path)
{
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Runs `body` in a child process and returns its exit status (-1 when it did not exit).
inline int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "corvane-io-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        setBeforeRenameHookForTesting({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path at(std::string_view name) const { return m_dir / name; }

    fs::path m_dir;
};

} // namespace corvane
