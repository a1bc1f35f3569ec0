#include "format/file_image.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <vector>

#include <gtest/gtest.h>

#include "cipher/block_cipher.h"
#include "cipher/data_encryption.h"
#include "common/file_read.h"
#include "common/little_endian.h"
#include "format/encrypted_frame.h"

namespace corvane {
namespace {

// Each password costs an Argon2id hash for its check block; the tests reuse these.
const ByteView kAbc = asBytes("abc");
const ByteSet kChinese = {0xC3, 0xDC, 0xC2, 0xEB}; // "密码" in GBK

ByteSet patternBytes(std::size_t size)
{
    ByteSet bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>((i * 167 + 3) ^ (i >> 9));
    }
    return bytes;
}

// Keys of the built-in layer password at the cost images are written with: next to no hashing.
EnvelopeKeys& layerKeys()
{
    static EnvelopeKeys keys(asBytes(LAYER_PASSWORD), kBuiltInPasswordCost);
    return keys;
}

std::size_t paddedSize(std::size_t size)
{
    return (size + 15) / 16 * 16;
}

class FileImage : public testing::Test
{
protected:
    BlockCipher m_cipher;
};

TEST_F(FileImage, FrameSitsAtFixedOffsets)
{
    for (const ByteView password : {kAbc, ByteView(kChinese)}) {
        const std::size_t n = password.size();
        SCOPED_TRACE(n);
        const ByteSet image = fileEncryptImage(patternBytes(20), password, m_cipher);

        ASSERT_EQ(image.size(), 64 + n + 29 + envelopeSize(paddedSize(20) + 8));
        EXPECT_EQ(asText(ByteView(image).first(64)), KIND_MARKER);
        EXPECT_EQ(ByteSet(image.begin() + 64, image.begin() + 64 + n), checkBlock(password));
        EXPECT_EQ(asText(ByteView(image).subspan(64 + n, 29)), CHECK_SEPARATOR);
        EXPECT_EQ(asText(ByteView(image).subspan(93 + n, 4)), "CVD1");
        EXPECT_EQ(image[93 + n + 5], 0) << "a single layer is not nested";
        EXPECT_TRUE(isEncryptedImage(image));
        EXPECT_TRUE(passwordMatches(image, password));
    }
}

TEST_F(FileImage, RoundTripsExactlyWithOneAndTwoLayers)
{
    for (const std::size_t size : {0UL, 11UL, 16UL, 1024UL * 1024UL}) {
        for (const int layers : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " layers " << layers);
            const ByteSet content = patternBytes(size);
            const ByteSet image = encryptFrameAImage(content, kAbc, m_cipher, layers);
            ASSERT_EQ(image.size(),
                      96 + (layers == 2 ? envelopeSize(envelopeSize(paddedSize(size) + 8))
                                        : envelopeSize(paddedSize(size) + 8)));
            EXPECT_EQ(image[96 + 5], layers == 2 ? 1 : 0);
            // Every layer is keyed by the built-in password, at the least cost.
            ByteSet layer(image.begin() + 96, image.end());
            for (int n = 0; n < layers; ++n) {
                const std::optional<EnvelopeHeader> header = readEnvelopeHeader(layer);
                ASSERT_TRUE(header) << n;
                EXPECT_EQ(header->argonPasses, 1U);
                EXPECT_EQ(header->argonMemoryKiB, 8U);
                ASSERT_EQ(DecryptData(layer, layerKeys()).status, StreamStatus::Ok);
            }

            const DecryptedImage decrypted = fileDecryptImage(image, kAbc, m_cipher);
            EXPECT_EQ(decrypted.status, FrameStatus::Opened);
            EXPECT_EQ(decrypted.content, content);
        }
    }
}

// Windows move their progress bars on these steps, so they come in the order the work is done.
TEST_F(FileImage, ReportsItsStepsInOrder)
{
    using enum ImageStep;
    std::vector<ImageStep> steps;
    const auto record = [&steps](ImageStep step) {
        steps.push_back(step);
    };

    const ByteSet image = encryptFrameAImage(patternBytes(40), kAbc, m_cipher, 2, record);
    EXPECT_EQ(steps, (std::vector{BlockCipher, Layer, Layer}));

    steps.clear();
    EXPECT_EQ(fileDecryptImage(image, kAbc, m_cipher, record).status, FrameStatus::Opened);
    EXPECT_EQ(steps, (std::vector{Layer, Layer, BlockCipher}));
}

// Frame pieces may stand anywhere: the reader removes the marker, then the check block with
// its separator in what is left; the other bytes stay in order and form the payload.
TEST_F(FileImage, ReadsFramePiecesInOddPlaces)
{
    const ByteSet content = patternBytes(33);
    const ByteSet image = fileEncryptImage(content, kAbc, m_cipher);
    const ByteView marker = asBytes(KIND_MARKER);
    const ByteView check(image.data() + 64, 3 + 29);
    const ByteView payload = ByteView(image).subspan(96);

    const ByteSet layouts[] = {
        joinBytes({check, marker, payload}),
        joinBytes({check.first(1), marker, check.subspan(1), payload}),
    };
    for (const ByteSet& layout : layouts) {
        const DecryptedImage decrypted = fileDecryptImage(layout, kAbc, m_cipher);
        EXPECT_EQ(decrypted.status, FrameStatus::Opened);
        EXPECT_EQ(decrypted.content, content);
    }
}

// An inner plaintext with any stored length, wrapped in the real layer and frame.
ByteSet imageWithLength(BlockCipher& cipher, const ByteSet& content, std::uint64_t length)
{
    ByteSet inner = content;
    cipher.encryptBuffer(inner, kAbc);
    inner.resize(inner.size() + 8);
    storeLe64(std::span(inner).last<8>(), length);
    EncryptData(inner, layerKeys());
    return joinBytes({asBytes(KIND_MARKER), checkBlock(kAbc), asBytes(CHECK_SEPARATOR), inner});
}

TEST_F(FileImage, RefusesWhatItCannotReturnWhole)
{
    const ByteSet content = patternBytes(40); // three blocks, the last one padded
    const ByteSet image = fileEncryptImage(content, kAbc, m_cipher);
    ByteSet damaged = image;
    damaged[damaged.size() - 20] ^= 0x04;

    ByteSet tooManyLayers = patternBytes(5);
    EncryptData(tooManyLayers, layerKeys());
    for (int layer = 0; layer < 4; ++layer) {
        EncryptData(tooManyLayers, layerKeys(), true);
    }
    // A layer asking for 10 passes over 1 GiB (the public layer password lets anyone make
    // one): refused as damage before any hashing.
    ByteSet costly = image;
    costly[96 + 6] = 10;
    costly[96 + 10 + 2] = 0x10;
    PasswordKeys costlyKeys = frameADecryptionKeys(kAbc, costly);
    EXPECT_EQ(decryptFrameAImage(costly, costlyKeys, m_cipher).status, FrameStatus::Damaged);
    EXPECT_EQ(costlyKeys.envelopes().hashCount(), 0U);

    const ByteSet frameB = joinBytes({asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER),
                                      folderCheckBlock(kAbc), ByteView(image).subspan(96)});

    struct Case
    {
        const char* name;
        ByteSet image;
        FrameStatus expected;
    };
    using enum FrameStatus;
    const Case cases[] = {
        {"plain file", content, NotEncrypted},
        {"marker cut short", ByteSet(image.begin() + 1, image.end()), NotEncrypted},
        {"wrong password", fileEncryptImage(content, kChinese, m_cipher), WrongPassword},
        {"frame B", frameB, WrongPassword},
        {"damaged payload", damaged, Damaged},
        {"payload not an envelope",
         joinBytes({ByteView(image).first(96), asBytes("no envelope here")}), Damaged},
        {"five layers", joinBytes({ByteView(image).first(96), tooManyLayers}), Damaged},
        {"length beyond the blocks", imageWithLength(m_cipher, content, 49), Damaged},
        {"length in an earlier block", imageWithLength(m_cipher, content, 32), Damaged},
        {"huge length", imageWithLength(m_cipher, content, ~std::uint64_t{0}), Damaged},
        {"no length field",
         joinBytes({ByteView(image).first(96),
                    [] {
                        ByteSet shortInner(7, 0);
                        EncryptData(shortInner, layerKeys());
                        return shortInner;
                    }()}),
         Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecryptedImage decrypted = fileDecryptImage(c.image, kAbc, m_cipher);
        EXPECT_EQ(decrypted.status, c.expected);
        EXPECT_TRUE(decrypted.content.empty());
    }

    // The stored length is what cuts the padding: the last block's bytes up to it are kept.
    const DecryptedImage exact =
        fileDecryptImage(imageWithLength(m_cipher, content, 33), kAbc, m_cipher);
    EXPECT_EQ(exact.status, Opened);
    EXPECT_EQ(exact.content, ByteSet(content.begin(), content.begin() + 33));
}

// A password of the file's length meets an image laid out as ours: its layers come off while
// the check block is hashed, and only then is the check compared. A wrong password is told as
// such, with no step reported and nothing given out, whatever the layers held; the right one
// gets its steps in order.
TEST_F(FileImage, APasswordOfTheRightLengthIsCheckedBesideTheLayers)
{
    const std::filesystem::path golden =
        std::filesystem::path(CORVANE_TEST_DATA_DIR) / "golden" / "file_tab_least_cost.cvd";
    FileContent read = readWholeFile(golden, kLargestFrameAImage);
    ASSERT_EQ(read.status, ReadStatus::Ok);
    const ByteSet& image = read.bytes;
    const ByteSet password = {0xBD, 0xF0, 0xD4, 0xBF, '1', '2', '3'}; // "金钥123" in GBK
    ByteSet wrong = password;
    wrong.back() = '4';
    ByteSet damaged = image;
    damaged[damaged.size() - 20] ^= 0x01;

    struct Case
    {
        const char* name;
        const ByteSet& image;
        const ByteSet& password;
        FrameStatus expected;
        std::vector<ImageStep> steps;
    };
    using enum FrameStatus;
    const Case cases[] = {
        {"wrong password", image, wrong, WrongPassword, {}},
        {"wrong password, damaged layer", damaged, wrong, WrongPassword, {}},
        {"right password", image, password, Opened, {ImageStep::Layer, ImageStep::BlockCipher}},
        {"right password, damaged layer", damaged, password, Damaged, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ImageStep> steps;
        const DecryptedImage decrypted = fileDecryptImage(
            c.image, c.password, m_cipher, [&steps](ImageStep step) { steps.push_back(step); });
        EXPECT_EQ(decrypted.status, c.expected);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(decrypted.content.empty(), c.expected != Opened);
    }
}

// Files written by earlier builds, whose layer was stretched in full or at the least cost in
// one AEAD, and by this one, in messages: every later build must read them all.
TEST_F(FileImage, ReadsTheGoldenFiles)
{
    const ByteSet password = {0xBD, 0xF0, 0xD4, 0xBF, '1', '2', '3'}; // "金钥123" in GBK
    const struct
    {
        const char* name;
        std::uint32_t passes;
        std::uint32_t memoryKiB;
        int version;
    } cases[] = {
        {"file_tab.cvd", 3, 64 * 1024, 1},
        {"file_tab_least_cost.cvd", 1, 8, 1},
        {"file_tab_v2.cvd", 1, 8, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path =
            std::filesystem::path(CORVANE_TEST_DATA_DIR) / "golden" / c.name;
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file) << path;
        const ByteSet image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

        const std::optional<EnvelopeHeader> header =
            readEnvelopeHeader(ByteView(image).subspan(64 + password.size() + 29));
        ASSERT_TRUE(header);
        EXPECT_EQ(header->argonPasses, c.passes);
        EXPECT_EQ(header->argonMemoryKiB, c.memoryKiB);
        EXPECT_EQ(header->version, c.version);
        EXPECT_TRUE(isEncryptedImage(image));
        EXPECT_TRUE(passwordMatches(image, password));
        const DecryptedImage decrypted = fileDecryptImage(image, password, m_cipher);
        EXPECT_EQ(decrypted.status, FrameStatus::Opened);
        EXPECT_EQ(asText(decrypted.content), "Corvane golden file: 37 bytes, exact.");
    }
}

// Keys made ahead run the hashes an operation needs (both side by side for an image whose layer
// carries the full cost); the operation then hashes nothing more. A head laid out for another
// password length costs no hash at all.
TEST_F(FileImage, KeysMadeAheadLeaveNoHashForTheOperation)
{
    const std::filesystem::path golden =
        std::filesystem::path(CORVANE_TEST_DATA_DIR) / "golden" / "file_tab.cvd";
    const ByteSet password = {0xBD, 0xF0, 0xD4, 0xBF, '1', '2', '3'}; // "金钥123" in GBK

    EXPECT_EQ(frameADecryptionKeys(asBytes("other length"), golden).hashCount(), 0U);

    PasswordKeys keys = frameADecryptionKeys(password, golden);
    EXPECT_EQ(keys.hashCount(), 2U) << "the check block and the full-cost layer key";
    FileContent image = readWholeFile(golden, kLargestFrameAImage);
    ASSERT_EQ(image.status, ReadStatus::Ok);
    const DecryptedImage decrypted = decryptFrameAImage(std::move(image.bytes), keys, m_cipher);
    EXPECT_EQ(decrypted.status, FrameStatus::Opened);
    EXPECT_EQ(keys.hashCount(), 2U);

    PasswordKeys fresh = frameAEncryptionKeys(asBytes("made ahead"));
    (void)fresh.checkBlock(); // waits for the hash the keys started
    EXPECT_EQ(fresh.hashCount(), 2U) << "the check block and the least-cost layer key";
    const ByteSet encrypted = encryptFrameAImage(patternBytes(40), fresh, m_cipher, 1);
    EXPECT_EQ(fresh.hashCount(), 2U);
    EXPECT_EQ(decryptFrameAImage(encrypted, fresh, m_cipher).content, patternBytes(40));
    EXPECT_EQ(fresh.hashCount(), 2U) << "the same keys open what they wrote";
}

} // namespace
} // namespace corvane
