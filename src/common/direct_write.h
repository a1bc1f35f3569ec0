#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/byte_set.h"

namespace corvane {

// A stretch of an open file copied after the in-memory parts (by the kernel where it can). The
// source is read only through the descriptor, at offsets, never reopened by name.
struct FileTail
{
    int sourceFd = -1;
    std::uint64_t offset = 0; // copied from here to the end of the source
};

// Writes the content of a new, empty file: the parts in order (large contents straight to the
// disk in whole aligned blocks where the file system allows, the rest buffered, short writes
// handled), then the tail if there is one. 0, or the errno of the failed step.
int writeContent(int fd, std::span<const ByteView> parts, const std::optional<FileTail>& tail);

} // namespace corvane
