/*
 * Builds the texts of the two key record files and writes them to disk. encodedRecordText and
 * plainRecordText join fixed GBK labels, line ends, the password and the key into one SecretBytes
 * through joinSecret. encodedRecordFile runs the encoded text through shiftEncode with the PIN as
 * key, and pinValue turns the PIN box's text into that key. joinRecordLines turns a read record
 * file back into the stored numbers. Both writers go through writeFileAtomically, which refuses a
 * symlink and sets mode 0600 every time.
 */
#include "mailkeys/key_records.h"

#include <array>
#include <initializer_list>
#include <limits>
#include <utility>

#include "common/atomic_write.h"
#include "common/file_write.h"
#include "format/text_codecs.h"

namespace corvane {

namespace {

// GBK of the record texts' words.
constexpr std::string_view kMyEncodedKey =
    "\xCE\xD2\xB5\xC4\xC3\xDC\xCE\xC4\xB9\xAB\xD4\xBF";                   // 我的密文公钥
constexpr std::string_view kPrivateKeyLabel = "\xCB\xBD\xD4\xBF\xA3\xBA"; // 私钥：
constexpr std::string_view kPublicKeyLabel = "\xB9\xAB\xD4\xBF\xA3\xBA";  // 公钥：
constexpr std::string_view kMatchingKeyLabel =
    "\xB6\xD4\xD3\xA6\xB9\xAB\xD4\xBF\xA3\xBA"; // 对应公钥：
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kThreeLineEnds = "\r\n\r\n\r\n";

// The parts, joined in order, in a buffer of the final size.
SecretBytes joinSecret(std::initializer_list<ByteView> parts)
{
    // Summing the sizes first lets one reserve cover every insert, so the joined secret is built
    // in a single buffer without regrowing.
    std::size_t total = 0;
    for (const ByteView part : parts)
        total += part.size();
    SecretBytes joined;
    joined.reserve(total);
    for (const ByteView part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

} // namespace

SecretBytes encodedRecordText(ByteView privatePassword, ByteView publicKey)
{
    // No line end follows the key here: encodedRecordFile adds CR LF only after encoding, outside
    // the encoded numbers.
    return joinSecret({asBytes(kMyEncodedKey), asBytes(kThreeLineEnds), asBytes(kPrivateKeyLabel),
                       asBytes(kLineEnd), privatePassword, asBytes(kThreeLineEnds),
                       asBytes(kPublicKeyLabel), asBytes(kLineEnd), publicKey});
}

SecretBytes plainRecordText(ByteView privatePassword, ByteView publicKey)
{
    // The leading CR LF follows the previous record's final CR LF, so appended records are
    // separated by a blank line.
    return joinSecret({asBytes(kLineEnd), asBytes(kPrivateKeyLabel), asBytes(kLineEnd),
                       privatePassword, asBytes(kLineEnd), asBytes(kMatchingKeyLabel),
                       asBytes(kLineEnd), publicKey, asBytes(kLineEnd)});
}

std::int32_t pinValue(std::string_view digits)
{
    std::int32_t value = 0;
    for (const char c : digits) {
        // Parsing stops at the first non-digit: "12a4" gives 12, and "a" or "" gives 0.
        if (c < '0' || c > '9')
            break;
        // The limit is (2147483647 - 9) / 10 = 214748363, the largest value for which value * 10 +
        // 9 still fits. Longer texts return INT32_MAX, which the codec refuses as above 9999.
        if (value > (std::numeric_limits<std::int32_t>::max() - 9) / 10)
            return std::numeric_limits<std::int32_t>::max();
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<SecretBytes> encodedRecordFile(ByteView recordText, std::int32_t pin)
{
    // Mode 1 uses the PIN as the shift key; a PIN of 0 or above 9999 makes shiftEncode return
    // nullopt.
    std::optional<ByteSet> encoded = shiftEncode(recordText, pin, 1);
    if (!encoded)
        return std::nullopt;
    SecretBytes line = takeSecret(std::move(*encoded));
    line.insert(line.end(), kLineEnd.begin(), kLineEnd.end());
    return line;
}

ByteSet joinRecordLines(ByteView fileBytes)
{
    // Lines end at CR LF, CR or LF; a final line end opens no further line.
    ByteSet joined;
    joined.reserve(fileBytes.size());
    std::size_t i = 0;
    while (i < fileBytes.size()) {
        const Byte c = fileBytes[i++];
        if (c != '\r' && c != '\n') {
            joined.push_back(c);
            continue;
        }
        // A CR directly followed by an LF is one line end, so the LF is skipped.
        if (c == '\r' && i < fileBytes.size() && fileBytes[i] == '\n')
            ++i;
        // A line end is written only when more bytes follow. For example, "a\nb\r\n" becomes
        // "a\r\nb", and "a\r\n\r\n" becomes "a\r\n": inner empty lines stay, the final line end
        // goes.
        if (i < fileBytes.size())
            joined.insert(joined.end(), kLineEnd.begin(), kLineEnd.end());
    }
    // Trailing spaces of the last line only; earlier lines keep theirs.
    const std::size_t lastLineStart = [&] {
        // The loop scans backward for the last CR LF. The last line starts just after it, or at 0
        // when there is none; j stops at 2, so sizes 0 and 1 skip the loop.
        for (std::size_t j = joined.size(); j >= 2; --j) {
            if (joined[j - 2] == '\r' && joined[j - 1] == '\n')
                return j;
        }
        return std::size_t{0};
    }();
    // Only spaces are trimmed; a trailing tab stays.
    while (joined.size() > lastLineStart && joined.back() == ' ')
        joined.pop_back();
    return joined;
}

WriteResult writeEncodedRecord(const std::filesystem::path& path, ByteView fileBytes)
{
    const std::array parts{fileBytes};
    return writeFileAtomically(path, parts,
                               {.symlinks = SymlinkPolicy::Refuse,
                                .newFileMode = kRecordFileMode,
                                .modeRule = ModeRule::Always});
}

WriteResult appendPlainRecord(const std::filesystem::path& path, ByteView existing, ByteView record)
{
    // The whole file is rewritten, old bytes first and then the record. The existing content must
    // be what was just read, or records written in between are lost.
    const std::array parts{existing, record};
    return writeFileAtomically(path, parts,
                               {.symlinks = SymlinkPolicy::Refuse,
                                .newFileMode = kRecordFileMode,
                                .modeRule = ModeRule::Always});
}

} // namespace corvane
