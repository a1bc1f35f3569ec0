#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_set.h"
#include "common/secret_bytes.h"

namespace corvane {

// AES (FIPS-197) for 128-, 192- and 256-bit keys, with two engines: the processor's AES
// instructions where it has them, else the table-lookup form. Both run the same key schedule,
// key selection and padding, so they cannot disagree; only the rounds over whole blocks differ.
// Words are little-endian: byte 0 of a column is the least significant byte. The program holds
// one instance for its whole run; construction derives every lookup table from the stored S-box.
class BlockCipher final
{
public:
    enum class Engine {
        Tables,          // table lookups: any processor
        AesInstructions, // the processor's AES instructions (x86 AES-NI)
    };

    BlockCipher();
    ~BlockCipher();
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    // Derives invSbox, the encryption tables Te0..Te3 and the decryption tables Td0..Td3.
    // Tables from any S-box but the standard one leave only the table engine in use.
    void buildTables(ByteView sbox);

    // True when this processor executes the AES instructions.
    static bool processorHasAesInstructions();

    // The engine every block operation uses: AesInstructions where the processor has them,
    // unless the tables were chosen. Tests and benchmarks choose the tables to run both.
    Engine engine() const { return m_engine; }
    // False (nothing changed) when the processor lacks the engine or the tables are not AES's.
    bool selectEngine(Engine engine);

    // AES-256-ECB (for keyBits 0) keyed by the password bytes zero-filled to the key length;
    // the data is zero-padded to whole blocks and enciphered in place.
    void encryptBuffer(ByteSet& data, ByteView password, std::int32_t keyBits = 0);

    // Enciphers the 16 bytes at offset in place. Refused (false, data untouched) before any
    // setKey or when the block does not lie inside the data.
    [[nodiscard]] bool encryptBlock(std::span<Byte> data, std::int64_t offset);

    // 128 selects AES-128, 192 AES-192, any other value AES-256. Shorter key material is
    // zero-filled, bytes beyond the key length are ignored.
    void setKey(ByteView keyMaterial, std::int32_t keyBits);

    // Lets go of the round keys (derived from a password without stretching, they are as secret
    // as the password, and their memory is wiped as it goes); block operations are refused
    // until the next setKey. encryptBuffer and decryptBuffer do this when they are done, setKey
    // before it keys again.
    void clearKey();

    // "1,2,255," for the bytes 1, 2, 255.
    static std::string bytesToDecimalList(ByteView bytes);

    // The inverse of encryptBuffer, in place; the zero padding stays. Refused (false, data
    // untouched) when the length is not a whole number of blocks: such data is damaged.
    [[nodiscard]] bool decryptBuffer(ByteSet& data, ByteView password, std::int32_t keyBits = 0);

    // The inverse of encryptBlock, under the same refusals.
    [[nodiscard]] bool decryptBlock(std::span<Byte> data, std::int64_t offset);

    // The block work of encryptBuffer and decryptBuffer alone, for callers that run it piece by
    // piece inside a pass of their own: the key set by setKey, no padding. Refused (false, data
    // untouched) before any setKey or when the data is not whole blocks. Const, so several
    // threads may run it at once on different pieces.
    [[nodiscard]] bool encryptWholeBlocks(std::span<Byte> data) const;
    [[nodiscard]] bool decryptWholeBlocks(std::span<Byte> data) const;

    // Two characters per byte, lenient about letter case and foreign characters; an odd last
    // character is ignored.
    static ByteSet hexToBytes(std::string_view text);

private:
    // The tests read the derived tables and the round keys through it; nothing else does.
    friend struct BlockCipherInternals;

    using RoundKeys = std::vector<std::uint32_t, WipingAllocator<std::uint32_t>>;

    void encryptBlocks(Byte* data, std::size_t blocks) const;
    void decryptBlocks(Byte* data, std::size_t blocks) const;

    Engine m_engine = Engine::Tables;
    bool m_standardSbox = false;
    std::int32_t m_rounds = 0;                    // rounds of the current key: 10, 12 or 14
    ByteSet m_sbox;                               // the S-box the tables are built from
    std::array<Byte, 256> m_invSbox{};            // its inverse
    ByteSet m_rcon;                               // the key schedule's round constants
    std::array<std::uint32_t, 1024> m_encTable{}; // Te0..Te3, one after the other
    std::array<std::uint32_t, 1024> m_decTable{}; // Td0..Td3, one after the other
    // The round keys of the current key, 4 * (rounds + 1) words for each direction.
    RoundKeys m_encKeys;
    RoundKeys m_decKeys;
};

// Keys a cipher for one piece of work and wipes its round keys when the work ends, however it
// ends.
class BlockCipherKey
{
public:
    BlockCipherKey(BlockCipher& cipher, ByteView keyMaterial, std::int32_t keyBits)
        : m_cipher(cipher)
    {
        cipher.setKey(keyMaterial, keyBits);
    }
    ~BlockCipherKey() { m_cipher.clearKey(); }
    BlockCipherKey(const BlockCipherKey&) = delete;
    BlockCipherKey& operator=(const BlockCipherKey&) = delete;

private:
    BlockCipher& m_cipher;
};

} // namespace corvane
