#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane {

// Size in bytes of the file a path names (symlinks followed); nullopt when it does not exist
// or cannot be examined. 64-bit: sizes of 2 GiB and more are exact.
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);

// A size in bytes in whole megabytes: divided by 1048576, truncated toward zero.
constexpr std::int64_t wholeMegabytes(std::uint64_t bytes)
{
    return static_cast<std::int64_t>(bytes / 1048576U);
}

// The largest size in bytes that is at most `megabytes` whole megabytes: the read cap of an
// operation that skips files above that limit.
constexpr std::uint64_t largestSizeOfWholeMegabytes(std::int64_t megabytes)
{
    return (static_cast<std::uint64_t>(megabytes) + 1U) * 1048576U - 1U;
}

// The file and mail tabs encrypt files of at most kTabEncryptLimitMegabytes whole megabytes and,
// above kTabSlowEncryptMegabytes, say that the work takes a while (the command line takes any
// size).
inline constexpr std::int64_t kTabEncryptLimitMegabytes = 100;
inline constexpr std::int64_t kTabSlowEncryptMegabytes = 10;

// The size of the file a path names in whole megabytes; 0 for a missing file.
std::int64_t wholeMegabytes(const std::filesystem::path& path);

} // namespace corvane
