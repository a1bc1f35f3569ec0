/*
 * Checks printable() against a table of raw strings and the exact text each must show: control
 * characters, C1 codes and bytes that are not valid UTF-8 become escapes, a backslash is doubled,
 * and valid UTF-8 text, even a no-break space or emoji, stays unchanged.
 */
#include <gtest/gtest.h>

#include "common/printable.h"

namespace corvane {
namespace {

TEST(Printable, EscapesWhatATerminalWouldObeyAndKeepsText)
{
    struct Case
    {
        const char* name;
        // A string_view, so the DeleteAndNul row keeps its embedded zero byte through the sv
        // literal.
        std::string_view raw;
        std::string_view shown;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {"PlainAndChinese", "报告 2024.pdf", "报告 2024.pdf"},
        {"TitleSequence", "a\x1b]0;owned\x07.txt", "a\\x1b]0;owned\\x07.txt"},
        {"ClearScreen", "\x1b[2J", "\\x1b[2J"},
        {"LineBreaks", "one\ntwo\rthree\tfour", "one\\ntwo\\rthree\\tfour"},
        {"DeleteAndNul", "x\x7fy\0z"sv, "x\\x7fy\\x00z"},
        {"EightBitCsi",
         "a\xc2\x9b"
         "2J",
         "a\\xc2\\x9b2J"},
        {"NoBreakSpaceStays",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
        {"NotUtf8", "gbk\xb1\xa8", "gbk\\xb1\\xa8"},
        {"TruncatedSequence", "\xe6\x8a", "\\xe6\\x8a"},
        {"OverlongSlash", "\xc0\xaf", "\\xc0\\xaf"},
        {"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"Emoji", "\xf0\x9f\x94\x91", "\xf0\x9f\x94\x91"},
        {"BackslashDoubled", "a\\x1b", "a\\\\x1b"},
    };
    for (const Case& c : cases) {
        // Names the failing row, since its raw bytes may not print legibly.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(printable(c.raw), c.shown);
    }
}

} // namespace
} // namespace corvane
