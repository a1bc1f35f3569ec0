/*
 * Checks that the save helper writes large contents byte for byte however they are split into
 * parts, and appends a tail read from an opened descriptor, starting at an offset. Each test
 * builds its files in the fixture's folder with putFile. It opens any tail source with openForTail
 * before the save, then reads the target back with contentOf. The parameterized cases also check
 * that a failed save keeps the old target and adds no names to the folder.
 */
#include "common/atomic_write.h"
#include "common/direct_write.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace corvane {
namespace {

using DirectWrite = FileTest;

// Large contents go to the disk the direct way in whole aligned blocks where the file system
// allows, the rest the ordinary way: the bytes are the same however the parts fall.
TEST_F(DirectWrite, LargeContentIsExactWhereverItsPartsEnd)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    // Nine MiB plus 333 bytes, so the content ends 333 bytes past a MiB boundary rather than on
    // one.
    std::string bytes(9 * kMiB + 333, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte depends on its index, so a part that lands at the wrong offset or is written
        // twice shows as a mismatch.
        bytes[i] = static_cast<char>((i * 131) ^ (i >> 12));
    }
    const std::string_view all(bytes);
    // The tail at offset 4 of these ten digits is the six bytes "456789", which is what the
    // expectation below appends.
    putFile(at("source"), "0123456789");
    const UniqueFd source = openForTail(at("source"));
    // "odd parts" splits 100, 8 MiB + 5 and the remaining 1 MiB + 228 bytes. "whole blocks" is 3
    // MiB then 6 MiB and leaves out the last 333 bytes. "with a tail" is 8 MiB + 1 bytes followed
    // by the six tail bytes.
    const struct
    {
        const char* name;
        std::vector<std::string_view> parts;
        std::optional<FileTail> tail;
    } cases[] = {
        {"one part", {all}, std::nullopt},
        {"odd parts",
         {all.substr(0, 100), all.substr(100, 8 * kMiB + 5), all.substr(8 * kMiB + 105)},
         std::nullopt},
        {"whole blocks", {all.substr(0, 3 * kMiB), all.substr(3 * kMiB, 6 * kMiB)}, std::nullopt},
        {"with a tail", {all.substr(0, 8 * kMiB + 1)}, FileTail{source.get(), 4}},
    };
    // Every case saves over the same target, so each case after the first replaces an existing
    // file.
    for (const auto& c : cases) {
        ASSERT_EQ(save(at("target"), c.parts, SymlinkPolicy::Refuse, c.tail).status,
                  WriteStatus::Ok)
            << c.name;
        std::string expected;
        for (const std::string_view part : c.parts) {
            expected += part;
        }
        if (c.tail) {
            expected += "456789";
        }
        // EXPECT_TRUE on == keeps a failure from printing megabytes of both strings.
        EXPECT_TRUE(contentOf(at("target")) == expected) << c.name;
    }
}

// One tail offset, whether the save should succeed, and the target's content afterwards.
struct TailCase
{
    const char* name;
    std::uint64_t offset;
    bool ok;
    std::string expected; // the target afterwards
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const TailCase& c, std::ostream* out)
{
    *out << c.name;
}

class WriteWithTail : public FileTest, public testing::WithParamInterface<TailCase>
{
};

TEST_P(WriteWithTail, AppendsTheSourceFromTheOffset)
{
    const TailCase& c = GetParam();
    putFile(at("source"), "0123456789");
    // The target starts as "old", so a failed save can be seen to leave it untouched.
    putFile(at("target"), "old");
    const UniqueFd source = openForTail(at("source"));

    const WriteResult result =
        save(at("target"), {"HEAD", "-"}, SymlinkPolicy::Refuse, FileTail{source.get(), c.offset});

    EXPECT_EQ(result.status, c.ok ? WriteStatus::Ok : WriteStatus::Failed);
    EXPECT_EQ(contentOf(at("target")), c.expected);
    // Only the two files remain, so no temporary file is left behind, whether the save succeeded
    // or failed.
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"source", "target"}));
}

// Offsets 0, 4 and 10 of the ten-byte source append ten, six and zero bytes. Offset 11 lies past
// the end, so the save fails and "old" stays.
INSTANTIATE_TEST_SUITE_P(Cases, WriteWithTail,
                         testing::Values(TailCase{"Whole", 0, true, "HEAD-0123456789"},
                                         TailCase{"FromMiddle", 4, true, "HEAD-456789"},
                                         TailCase{"AtEnd", 10, true, "HEAD-"},
                                         TailCase{"PastEnd", 11, false, "old"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirectWrite, TailIsReadThroughTheDescriptorNeverByName)
{
    // The source's name now names another file: the copy still takes the opened one.
    putFile(at("source"), "0123456789");
    putFile(at("secret"), "SECRET-SECRET");
    putFile(at("target"), "old");
    const UniqueFd source = openForTail(at("source"));
    // The name is swapped for a symlink to "secret" after the descriptor is open. Reading by name
    // at offset 4 would give "ET-SECRET" instead of "456789".
    fs::remove(at("source"));
    fs::create_symlink("secret", at("source"));

    ASSERT_EQ(save(at("target"), {"H"}, SymlinkPolicy::Refuse, FileTail{source.get(), 4}).status,
              WriteStatus::Ok);
    EXPECT_EQ(contentOf(at("target")), "H456789");
    // A descriptor of -1 makes the save fail, and the earlier content stays.
    EXPECT_EQ(save(at("target"), {"H"}, SymlinkPolicy::Refuse, FileTail{-1, 0}).status,
              WriteStatus::Failed);
    EXPECT_EQ(contentOf(at("target")), "H456789");
}

TEST_F(DirectWrite, TailOfTheTargetItselfRewritesItsHead)
{
    // How a file is rewritten in place: a new head, then the rest of the old file.
    putFile(at("f"), "plain-rest of the file");
    // The descriptor is opened before the save, and the expected "-rest of the file" shows the
    // tail still comes from the old content at offset 5, past "plain".
    const UniqueFd source = openForTail(at("f"));
    ASSERT_EQ(save(at("f"), {"SEALED"}, SymlinkPolicy::Refuse, FileTail{source.get(), 5}).status,
              WriteStatus::Ok);
    EXPECT_EQ(contentOf(at("f")), "SEALED-rest of the file");
}

TEST_F(DirectWrite, TailOfALargeSparseFileIsCopiedWhole)
{
    // 48 MiB, made sparse so that only the marker bytes written next take space.
    constexpr std::uint64_t kSize = 48ULL << 20;
    makeSparse(at("big"), kSize);
    {
        std::fstream out(at("big"), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(3);
        out.write("abc", 3);
        out.seekp(static_cast<std::streamoff>(kSize - 3));
        out.write("END", 3);
    }

    const UniqueFd source = openForTail(at("big"));
    ASSERT_EQ(save(at("out"), {"HDR"}, SymlinkPolicy::Refuse, FileTail{source.get(), 3}).status,
              WriteStatus::Ok);

    const std::string copy = contentOf(at("out"));
    // Three header bytes plus kSize - 3 tail bytes from offset 3, so the copy is exactly kSize
    // long.
    ASSERT_EQ(copy.size(), 3 + kSize - 3);
    EXPECT_EQ(copy.substr(0, 6), "HDRabc");
    EXPECT_EQ(copy.substr(copy.size() - 3), "END");
    // Everything between "abc" and "END" comes from the never-written part of the file and must
    // read as zero.
    EXPECT_TRUE(std::all_of(copy.begin() + 6, copy.end() - 3, [](char c) { return c == 0; }));
}

} // namespace
} // namespace corvane
