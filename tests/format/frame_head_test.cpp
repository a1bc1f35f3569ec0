/*
 * Covers the writers and readers of the two frame heads. Frame A is the 64-byte kind marker, the
 * check block, a 29-byte separator and then an envelope. Frame B is the kind marker, a 61-byte
 * mode marker and the folder check (check block plus separator), followed by its payload. In fast
 * mode, that payload opens with a little-endian 32-bit length, then the sealed head, then the rest
 * of the file. The tests trace offsets through the helpers, compare reading at a known password
 * length with finding without one, bound the fast length field, and check the order in which
 * matchFrameBHead judges fields. Envelopes are sealed with cheap keys, so almost no hashing is
 * done.
 */
#include "format/frame_head.h"

#include <optional>

#include <gtest/gtest.h>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/little_endian.h"

namespace corvane {
namespace {

// The head readers do not hash: any bytes serve as a check block here.
const ByteSet kBlock = {0x11, 0x22, 0x33, 0x44, 0x55};
// Laid out the way a frame B check field stands: the block, then the folder separator.
const ByteSet kFolderCheck = joinBytes({kBlock, asBytes(FOLDER_CHECK_SEPARATOR)});

// Static, so the key is derived once for every test, at the built-in least cost.
EnvelopeKeys& cheapKeys()
{
    static EnvelopeKeys keys(asBytes("head test"), kBuiltInPasswordCost);
    return keys;
}

// Seals its copy in place and returns the envelope.
ByteSet sealed(ByteSet plain)
{
    EncryptData(plain, cheapKeys());
    return plain;
}

TEST(FrameHead, FrameAIsReadWhereItWasWritten)
{
    const ByteSet envelope = sealed(toByteSet("content"));
    const ByteSet image = joinBytes({writeFrameAHead(kBlock), envelope});
    // For example, 64 + 5 + 29 = 98 bytes of head before the envelope.
    ASSERT_EQ(image.size(), 64 + kBlock.size() + 29 + envelope.size());

    // One reader is told the block's length and the other finds it; both must give the same head.
    for (const std::optional<FrameAHead>& frame :
         {readFrameAHead(image, kBlock.size()), findFrameAHead(image)}) {
        ASSERT_TRUE(frame);
        EXPECT_TRUE(std::ranges::equal(frame->checkBlock, kBlock));
        // 98 for this five-byte block, the same value that frameAHeadSize derives.
        EXPECT_EQ(frame->envelopeAt(), 64 + kBlock.size() + 29);
        EXPECT_EQ(frame->envelopeAt(), frameAHeadSize(kBlock.size()));
        // Where a writer patches a late check block in.
        EXPECT_EQ(frame->checkBlock.data(), image.data() + kFrameACheckAt);
    }

    // Another password's length, no password, a cut head, bytes that are not ours.
    EXPECT_FALSE(readFrameAHead(image, kBlock.size() + 1));
    // A zero length is refused, not read as an empty block.
    EXPECT_FALSE(readFrameAHead(image, 0));
    // 90 bytes end inside the separator, which only ends at 98.
    EXPECT_FALSE(readFrameAHead(ByteView(image).first(90), kBlock.size()));
    EXPECT_FALSE(findFrameAHead(ByteView(image).first(90)));
    // Once the marker's first byte is gone, no head is found.
    EXPECT_FALSE(findFrameAHead(ByteView(image).subspan(1)));
}

TEST(FrameHead, FrameBOfEitherModeIsReadWhereItWasWritten)
{
    // The fast head: a small sealed envelope, not transformed.
    const ByteSet head = sealed(toByteSet("12345"));
    ByteSet payload = sealed(toByteSet("whole content"));
    // Only the standard payload carries the transform; the fast file's rest is left as it is.
    fastTransform(payload, asBytes(FOLDER_DATA_KEY));
    const ByteSet rest = toByteSet("the rest of the file");
    const struct
    {
        FrameBMode mode;
        ByteSet file;
    } files[] = {
        {FrameBMode::Standard,
         joinBytes({writeFrameBHead({FrameBMode::Standard, kFolderCheck}), payload})},
        {FrameBMode::Fast, joinBytes({writeFrameBHead({FrameBMode::Fast, kFolderCheck,
                                                       static_cast<std::uint32_t>(head.size())}),
                                      head, rest})},
    };
    for (const auto& f : files) {
        const bool fast = f.mode == FrameBMode::Fast;
        SCOPED_TRACE(fast ? "fast" : "standard");
        // The fixed bytes of frame B plus the five check block bytes.
        const std::size_t payloadAt = 157 + kBlock.size();
        ASSERT_EQ(frameBPayloadAt(kBlock.size()), payloadAt);
        EXPECT_TRUE(std::ranges::equal(ByteView(f.file).first(64), asBytes(KIND_MARKER)));
        EXPECT_TRUE(std::ranges::equal(ByteView(f.file).subspan(64, 61),
                                       asBytes(fast ? FAST_MODE_MARKER : STANDARD_MODE_MARKER)));
        if (fast) {
            // In fast mode, the payload starts with the head's length.
            EXPECT_EQ(loadLe32(ByteView(f.file).subspan(payloadAt).first<4>()), head.size());
        }

        // Read for the password's length, and found without it.
        for (const std::optional<std::size_t> length :
             {std::optional<std::size_t>(kBlock.size()), std::optional<std::size_t>()}) {
            // Once at the known password length, and once with the length found from the bytes.
            const FrameBRead read = readFrameBHead(f.file, length);
            ASSERT_EQ(read.missing, FrameBField::None);
            EXPECT_EQ(read.head.mode, f.mode);
            EXPECT_TRUE(std::ranges::equal(read.head.folderCheck, kFolderCheck));
            EXPECT_EQ(read.head.checkBlockBytes(), kBlock.size());
            EXPECT_EQ(read.head.payloadAt(), payloadAt);
            // In fast mode the envelope starts after the 4-byte length; in standard mode it starts
            // at the payload.
            EXPECT_EQ(read.head.envelopeAt(), payloadAt + (fast ? 4 : 0));
            // The envelope's own header, the payload transform undone.
            const std::optional<EnvelopeHeader> header = readEnvelopeHeader(read.envelopeHeader);
            ASSERT_TRUE(header);
            // The built-in cost read here shows that the header bytes came back as sealed.
            EXPECT_EQ(header->argonPasses, kBuiltInPasswordCost.passes);
        }
        // A length one byte short makes the folder check field the one that is missing.
        EXPECT_EQ(readFrameBHead(f.file, kBlock.size() - 1).missing, FrameBField::FolderCheck);
        EXPECT_EQ(matchFrameBHead(f.file, f.mode, kFolderCheck), FrameStatus::Opened);
    }

    // The fast head opens to the file's first bytes; the rest stands behind it.
    const ByteSet& fastFile = files[1].file;
    const FrameBRead read = readFrameBHead(fastFile, kBlock.size());
    // The stored length is the sealed head's size.
    ASSERT_EQ(read.head.fastHeadLength, head.size());
    // The rest starts behind the length field and the head.
    EXPECT_EQ(
        ByteSet(fastFile.begin() + static_cast<std::ptrdiff_t>(read.head.restAt()), fastFile.end()),
        rest);
    // Opening the head with the sealing keys gives back its plaintext.
    EXPECT_EQ(openFastHead(fastFile, read.head, fastFile.size(), cheapKeys()), toByteSet("12345"));
}

// The length field must name an envelope around at most HEAD_LENGTH bytes, of the version its
// header says (70..75 bytes for version 1, files written before; 71..76 for version 2), that
// the bytes read hold whole: anything else is damage, never an offset to trust.
TEST(FrameHead, FastHeadLengthIsTrustedOnlyWithinItsBounds)
{
    struct Case
    {
        const char* name;
        // Written at byte 4 behind the "CVD1" magic, where the envelope header keeps its version.
        Byte version;
        std::uint32_t stored;
        // With 72 bytes present, a stored 73 names more than the file holds.
        std::size_t headBytesPresent; // bytes behind the field
        bool trusted;
    };
    const Case cases[] = {
        {"EmptyHead", 2, 71, 71, true},
        {"FullHead", 2, 76, 100, true},
        {"ShorterThanAnEnvelope", 2, 70, 100, false},
        {"LongerThanTheLongestHead", 2, 77, 100, false},
        {"EmptyHeadOfVersion1", 1, 70, 100, true},
        {"FullHeadOfVersion1", 1, 75, 100, true},
        {"ShorterThanAVersion1Envelope", 1, 69, 100, false},
        {"LongerThanTheLongestVersion1Head", 1, 76, 100, false},
        {"UnknownVersion", 3, 72, 100, false},
        {"NegativeAsSigned", 2, 0x80000000U + 71, 100, false},
        {"MoreThanTheBytesHold", 2, 73, 72, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeros behind the magic and version: only the header's first bytes matter to the bound.
        ByteSet behind(c.headBytesPresent, 0);
        const ByteView magic = asBytes("CVD1");
        std::copy(magic.begin(), magic.end(), behind.begin());
        behind[4] = c.version;
        const ByteSet bytes =
            joinBytes({writeFrameBHead({FrameBMode::Fast, kFolderCheck, c.stored}), behind});
        const FrameBRead read = readFrameBHead(bytes, kBlock.size());
        if (c.trusted) {
            EXPECT_TRUE(read.holds(FrameBField::LengthField));
            EXPECT_EQ(read.head.fastHeadLength, c.stored);
        } else {
            EXPECT_EQ(read.missing, FrameBField::LengthField);
            // An untrusted value is damage, not a short read: cut stays false.
            EXPECT_FALSE(read.cut);
        }
    }
    // The bytes end inside the field.
    const ByteSet whole = writeFrameBHead({FrameBMode::Fast, kFolderCheck, 71});
    // One byte short of the whole head, the bytes end inside the length field, so cut is set.
    const FrameBRead cut = readFrameBHead(ByteView(whole).first(whole.size() - 1), kBlock.size());
    EXPECT_EQ(cut.missing, FrameBField::LengthField);
    EXPECT_TRUE(cut.cut);
}

// A reader that knows its password and mode judges the fields in the order they stand, so that
// each file is skipped for the first thing wrong with it.
TEST(FrameHead, FrameBIsJudgedFieldByFieldInOrder)
{
    // A fast head with nothing behind it; the last case shows that matchFrameBHead opens it all
    // the same.
    const ByteSet fast = writeFrameBHead({FrameBMode::Fast, kFolderCheck, 71});
    // A block of the same length with other bytes.
    const ByteSet otherBlock =
        joinBytes({ByteSet(kBlock.size(), 0x77), asBytes(FOLDER_CHECK_SEPARATOR)});
    // Two bytes longer: still a wrong password, not damage.
    const ByteSet longerBlock =
        joinBytes({ByteSet(kBlock.size() + 2, 0x77), asBytes(FOLDER_CHECK_SEPARATOR)});
    const struct
    {
        const char* what;
        ByteSet bytes;
        FrameStatus verdict;
    } cases[] = {
        {"plain bytes", toByteSet("just text"), FrameStatus::NotEncrypted},
        {"cut in the mode marker", ByteSet(fast.begin(), fast.begin() + 100), FrameStatus::Damaged},
        {"standard mode", writeFrameBHead({FrameBMode::Standard, kFolderCheck}),
         FrameStatus::OtherMode},
        {"frame A", joinBytes({writeFrameAHead(kBlock), sealed(toByteSet("content"))}),
         FrameStatus::OtherMode},
        {"cut in the check block", ByteSet(fast.begin(), fast.begin() + 130), FrameStatus::Damaged},
        {"another check block", writeFrameBHead({FrameBMode::Fast, otherBlock, 71}),
         FrameStatus::WrongPassword},
        {"a longer password's", writeFrameBHead({FrameBMode::Fast, longerBlock, 71}),
         FrameStatus::WrongPassword},
        {"the password's", fast, FrameStatus::Opened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is judged as a fast-mode reader that holds this password's folder check.
        EXPECT_EQ(matchFrameBHead(c.bytes, FrameBMode::Fast, kFolderCheck), c.verdict);
    }
}

} // namespace
} // namespace corvane
