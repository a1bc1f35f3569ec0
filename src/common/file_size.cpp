/*
 * Sizes a file by stat, symlinks followed, and gives whole megabytes, a file that cannot be
 * examined counting as 0.
 */
#include "common/file_size.h"

#include <sys/stat.h>

namespace corvane {

namespace fs = std::filesystem;

std::optional<std::uint64_t> fileSize(const fs::path& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t wholeMegabytes(const fs::path& path)
{
    return wholeMegabytes(fileSize(path).value_or(0));
}

} // namespace corvane
