#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_set.h"

// The block cipher's second engine: the processor's AES instructions (x86 AES-NI). Internal to
// BlockCipher, which owns the key schedule, key selection and padding; these functions only run
// rounds over whole blocks with the round keys it hands them.
namespace corvane::aes_instructions {

// True when this processor executes the AES instructions (checked once, with cpuid).
bool available();

// Enciphers `blocks` 16-byte blocks at data in place. encKeys holds the 4 * (rounds + 1)
// round-key words of the encryption schedule, little-endian (byte 0 is the low byte).
// Only to be called when available() is true.
void encryptBlocks(const std::uint32_t* encKeys, int rounds, Byte* data, std::size_t blocks);

// The inverse, with the schedule of the equivalent inverse cipher: round keys in reverse order,
// the inner ones passed through InvMixColumns (what the decryption tables need as well).
void decryptBlocks(const std::uint32_t* decKeys, int rounds, Byte* data, std::size_t blocks);

} // namespace corvane::aes_instructions
