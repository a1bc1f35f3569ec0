#include "common/stream_search.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Writes text to a searching sink in pieces of the given sizes (repeated to the end) and says
// which of the needles it found; what went on is checked against the text.
std::vector<bool> searchInPieces(std::string_view text, const std::vector<std::string>& needles,
                                 std::size_t pieceSize)
{
    std::vector<ByteView> views;
    for (const std::string& needle : needles) {
        views.push_back(asBytes(needle));
    }
    ByteSet passed;
    MemorySink memory(passed);
    SearchingSink search(views, &memory);
    ByteView rest = asBytes(text);
    while (!rest.empty()) {
        const ByteView piece = rest.first(std::min(rest.size(), pieceSize));
        EXPECT_TRUE(search.write(piece).ok());
        rest = rest.subspan(piece.size());
    }
    EXPECT_TRUE(search.finish().ok());
    EXPECT_EQ(passed, toByteSet(text));
    std::vector<bool> found;
    for (std::size_t n = 0; n < needles.size(); ++n) {
        found.push_back(search.found(n));
    }
    return found;
}

TEST(SearchingSink, FindsNeedlesAcrossAnySplitOfTheStream)
{
    const std::string text = "..MARKER..xx-check-xx..tail";
    const struct
    {
        const char* what;
        std::vector<std::string> needles;
        std::vector<bool> found;
    } cases[] = {
        {"both present", {"MARKER", "-check-"}, {true, true}},
        {"at the very start and end", {"..M", "tail"}, {true, true}},
        {"one absent", {"MARKER", "absent"}, {true, false}},
        {"pieces of a needle in the wrong order", {"ARKERM"}, {false}},
        {"longer than the text", {text + "!"}, {false}},
    };
    for (const auto& c : cases) {
        // Pieces shorter than a needle, around its length, and the whole text at once.
        for (const std::size_t pieceSize : {1U, 2U, 5U, 7U, 64U}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(pieceSize));
            EXPECT_EQ(searchInPieces(text, c.needles, pieceSize), c.found);
        }
    }
}

} // namespace
} // namespace corvane
