#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// The lists behind the strength estimate's knowledge of Chinese passwords, in the program
// itself (zh_word_lists_data.cpp, made by scripts/gen-zh-lists): words, idioms, phrases, names,
// characters and famous poems, and for the ASCII part pinyin words, names, initials, syllables
// and love numerals. Each entry costs log2 of its rank in the list that ranks it best.
extern const std::string_view kZhWordListsData;

class ZhWordLists
{
public:
    // The lists, read from the program's data on the first call: nothing is parsed until a
    // password is judged, so starting a program costs nothing.
    static const ZhWordLists& instance();

    // Bits of a run of Chinese characters (UTF-8) that a list knows whole.
    std::optional<double> chineseBits(std::string_view utf8) const;
    // Bits of a single character by its rank among the common ones.
    std::optional<double> characterBits(char32_t c) const;
    // Bits of an ASCII text (lower case) that a pinyin, name, initials or numerals list knows.
    std::optional<double> asciiBits(std::string_view lower) const;

    // The longest run of text (code points) from its start that follows a famous poem from
    // the start of one of its clauses on, and what naming that clause costs.
    std::size_t poemMatch(std::span<const char32_t> text) const;
    double poemClauseBits() const { return m_poemClauseBits; }

    ZhWordLists(); // parses kZhWordListsData; use instance()

private:
    std::unordered_map<std::string_view, float> m_chinese;
    std::unordered_map<std::string_view, float> m_ascii;
    std::unordered_map<char32_t, float> m_characters;
    std::vector<std::u32string> m_poems;
    // Where clauses start: their first two characters, then the poem and the offset.
    std::unordered_multimap<std::u32string, std::pair<std::size_t, std::size_t>> m_clauseStarts;
    double m_poemClauseBits = 0;
};

} // namespace corvane
