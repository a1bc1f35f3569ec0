/*
 * Builds, once per process, lookup tables from the embedded kZhWordListsData text, whose sections
 * each open with a "#name" line. Each entry's cost in bits is log2 of its rank within its section.
 * Lines of the "poems" section are split into clauses at '|' and joined into one code-point string
 * per poem, with an index from each clause's first two code points to its poem and offset.
 * poemMatch uses that index to measure how far a text follows some poem.
 */
#include "common/zh_word_lists.h"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// Decodes well-formed UTF-8 (the generated lists are); anything else ends the text.
std::u32string codePoints(std::string_view utf8)
{
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The lead byte gives the count of continuation bytes and keeps only its payload bits. For
        // 0xE4, extra is 2, and the mask 0x3F >> 2 = 0x0F keeps four bits.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3FU >> extra);
        // A sequence cut short by the end of the text is dropped along with everything after it.
        if (at + static_cast<std::size_t>(extra) >= utf8.size())
            break;
        for (int i = 1; i <= extra; ++i)
            code = code << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3FU);
        out += code;
        at += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool isAsciiList(std::string_view name)
{
    return name == "numerals" || name == "pinyin" || name == "pinyin_surnames" ||
           name == "pinyin_given" || name == "initials" || name == "syllables";
}

// A key listed in several sections keeps its lowest cost, that is, its best rank.
void keepBest(std::unordered_map<std::string_view, float>& map, std::string_view key, float bits)
{
    const auto [it, added] = map.emplace(key, bits);
    if (!added)
        it->second = std::min(it->second, bits);
}

} // namespace

const ZhWordLists& ZhWordLists::instance()
{
    static const ZhWordLists lists;
    return lists;
}

ZhWordLists::ZhWordLists()
{
    // Sized for the lists as generated, so that filling them never rehashes.
    m_chinese.reserve(90000);
    m_ascii.reserve(16000);
    m_characters.reserve(8000);
    std::string_view section;
    std::size_t rank = 0;
    std::size_t clauses = 0;
    std::string_view rest = kZhWordListsData;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still read.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty())
            continue;
        if (line.front() == '#') {
            section = line.substr(1);
            rank = 0;
            continue;
        }
        // Ranks start at 1 in each section, so the first entry costs 0 bits and the eighth costs
        // 3. Skipped "chars" lines still use up a rank.
        const auto bits = static_cast<float>(std::log2(static_cast<double>(++rank)));
        if (section == "poems") {
            std::u32string poem;
            for (std::string_view clauseRest = line; !clauseRest.empty();) {
                const std::size_t bar = clauseRest.find('|');
                const std::u32string clause = codePoints(clauseRest.substr(0, bar));
                clauseRest.remove_prefix(bar == std::string_view::npos ? clauseRest.size()
                                                                       : bar + 1);
                // Clauses shorter than two code points get no index entry but are still appended,
                // so later offsets stay right.
                if (clause.size() >= 2) {
                    m_clauseStarts.emplace(clause.substr(0, 2),
                                           std::pair{m_poems.size(), poem.size()});
                    ++clauses;
                }
                poem += clause;
            }
            m_poems.push_back(std::move(poem));
        } else if (section == "chars") {
            const std::u32string c = codePoints(line);
            if (c.size() == 1)
                m_characters.emplace(c.front(), bits);
        } else {
            // The map keys are views into kZhWordListsData, not copies.
            keepBest(isAsciiList(section) ? m_ascii : m_chinese, line, bits);
        }
    }
    // This is log2 of the number of indexed clauses, taken as at least 1, so 1024 clauses give 10
    // bits and none give 0.
    m_poemClauseBits = std::log2(static_cast<double>(std::max<std::size_t>(clauses, 1)));
}

std::optional<double> ZhWordLists::chineseBits(std::string_view utf8) const
{
    const auto it = m_chinese.find(utf8);
    return it == m_chinese.end() ? std::nullopt : std::optional<double>(it->second);
}

std::optional<double> ZhWordLists::characterBits(char32_t c) const
{
    const auto it = m_characters.find(c);
    return it == m_characters.end() ? std::nullopt : std::optional<double>(it->second);
}

std::optional<double> ZhWordLists::asciiBits(std::string_view lower) const
{
    const auto it = m_ascii.find(lower);
    return it == m_ascii.end() ? std::nullopt : std::optional<double>(it->second);
}

// The match may run past the end of a clause into the rest of its poem. With text "ABCD" and an
// indexed clause whose poem reads "ABCX" from that offset, the result is 3.
std::size_t ZhWordLists::poemMatch(std::span<const char32_t> text) const
{
    if (text.size() < 2)
        return 0;
    std::size_t longest = 0;
    const auto [first, last] =
        m_clauseStarts.equal_range(std::u32string(text.first(2).begin(), text.first(2).end()));
    for (auto it = first; it != last; ++it) {
        const std::u32string& poem = m_poems[it->second.first];
        std::size_t n = 0;
        for (std::size_t at = it->second.second;
             n < text.size() && at + n < poem.size() && poem[at + n] == text[n];)
            ++n;
        longest = std::max(longest, n);
    }
    return longest;
}

} // namespace corvane
