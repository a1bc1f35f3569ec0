#pragma once

#include <span>

#include "common/byte_set.h"

namespace corvane {

// The RC4 stream transform, in place: applying it twice with the same key restores the data.
// Only the first 256 key bytes count. The state is local to the call (and wiped after it), so
// calls never interfere. An empty key leaves the data unchanged.
void fastTransform(std::span<Byte> data, ByteView key);

} // namespace corvane
