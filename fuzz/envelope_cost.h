#pragma once

#include <cstdint>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"

namespace corvane::fuzz {

// A reader accepts envelope headers that ask for up to 10 Argon2id passes over 1 GiB, and a
// header with a fresh salt is hashed before its tag can be checked. Inputs that reach an
// envelope asking for more than our own writer uses are skipped: they would only measure
// Argon2id, and a 1 GiB hash per input would end in the fuzzer's memory limit.
inline bool withinWriterCost(ByteView payload)
{
    if (payload.size() < kEnvelopeHeaderSize || payload[0] != 'C' || payload[1] != 'V' ||
        payload[2] != 'D' || payload[3] != '1') {
        return true; // not an envelope: refused before any hashing
    }
    const auto le32 = [&payload](std::size_t at) {
        return std::uint32_t{payload[at]} | std::uint32_t{payload[at + 1]} << 8 |
               std::uint32_t{payload[at + 2]} << 16 | std::uint32_t{payload[at + 3]} << 24;
    };
    return le32(6) <= kArgonPasses && le32(10) <= kArgonMemoryKiB;
}

} // namespace corvane::fuzz
