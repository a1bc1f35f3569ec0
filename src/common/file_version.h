#pragma once

#include <cstdint>

#include <sys/stat.h>

namespace corvane {

// Where a file lives: a run that rewrites a file in place replaces only the file it read.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One state of a file: where it lives, its size and when its content and its inode last
// changed. A file that still has the version read has not been written, renamed over or
// re-created since (as far as the file system's clock can tell).
struct FileVersion
{
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
};

inline FileIdentity identityOf(const struct stat& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

inline FileVersion versionOf(const struct stat& info)
{
    return {identityOf(info),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec),
            static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

} // namespace corvane
