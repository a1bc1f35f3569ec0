#pragma once

// The known-answer vector files of tests/data and the hex they are written in.

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_set.h"

namespace corvane::test {

// Strict hex, either case: a stray character or an odd length is a fault of the test's data
// (the block cipher's own hexToBytes is lenient on purpose).
inline ByteSet fromHex(std::string_view hex)
{
    const auto digit = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c))
                   ? c - '0'
                   : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    };
    ByteSet bytes;
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            ADD_FAILURE() << "not hex: " << hex;
            return bytes;
        }
    }
    EXPECT_EQ(hex.size() % 2, 0u) << hex;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<Byte>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    }
    return bytes;
}

// One line of a vector file: its fields (split at white space) and its number, for messages.
struct VectorLine
{
    std::vector<std::string> fields;
    int number = 0;
};

// The lines of tests/data/<name> that carry a vector: empty lines and '#' comments are left out.
// A file that cannot be read gives no lines.
inline std::vector<VectorLine> readVectorFile(std::string_view name)
{
    std::ifstream file(std::string(CORVANE_TEST_DATA_DIR "/") + std::string(name));
    std::vector<VectorLine> lines;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        VectorLine vector{{}, number};
        for (std::string word; words >> word;) {
            vector.fields.push_back(word);
        }
        lines.push_back(std::move(vector));
    }
    return lines;
}

} // namespace corvane::test
