#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cipher/block_cipher.h"

namespace corvane {

// What a BlockCipher derived and holds, for tests that check the tables and that round keys
// do not outlive their work.
struct BlockCipherInternals
{
    static std::int32_t rounds(const BlockCipher& cipher) { return cipher.m_rounds; }
    static const std::array<Byte, 256>& invSbox(const BlockCipher& cipher)
    {
        return cipher.m_invSbox;
    }
    static const std::array<std::uint32_t, 1024>& encTable(const BlockCipher& cipher)
    {
        return cipher.m_encTable;
    }
    static const std::array<std::uint32_t, 1024>& decTable(const BlockCipher& cipher)
    {
        return cipher.m_decTable;
    }
    static const BlockCipher::RoundKeys& encKeys(const BlockCipher& cipher)
    {
        return cipher.m_encKeys;
    }
    static const BlockCipher::RoundKeys& decKeys(const BlockCipher& cipher)
    {
        return cipher.m_decKeys;
    }
};

} // namespace corvane
