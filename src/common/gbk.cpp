#include "common/gbk.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <iconv.h>

namespace corvane {

namespace {

// Code points in the C library's wide characters. iconv's "WCHAR_T" is its own internal form,
// so a conversion between it and GBK runs in one step: a conversion from UTF-8 would pass
// through a buffer of iconv's own that holds the text as code points and is freed unwiped.
static_assert(sizeof(wchar_t) == sizeof(char32_t));
using WideText = std::vector<wchar_t, WipingAllocator<wchar_t>>;

constexpr const char* kWide = "WCHAR_T";
constexpr const char* kGbk = "GBK";

// One conversion descriptor, opened for one call and always closed. Opening is cheap once the
// C library has loaded its GBK tables, and a descriptor per call needs no locking.
class Converter
{
public:
    Converter(const char* to, const char* from)
        : m_cd(::iconv_open(to, from))
    {
    }
    ~Converter()
    {
        if (isOpen()) {
            ::iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t handle() const { return m_cd; }

private:
    iconv_t m_cd;
};

enum class Stop {
    Done,       // all input converted
    Invalid,    // an invalid or unrepresentable sequence at the input position
    Incomplete, // the input ends inside a sequence
    Irreversible,
    Failure, // the descriptor could not be opened
};

// Converts as much of `in` as is valid, appending to `out` (room for outPerIn bytes per input
// byte first, more when that is short); `consumed` says how far it got.
Stop convert(iconv_t cd, ByteView in, std::size_t outPerIn, SecretBytes& out, std::size_t& consumed)
{
    // iconv takes a non-const input pointer but never writes through it.
    char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    std::size_t inLeft = in.size();
    Stop stop = Stop::Done;
    for (;;) {
        const std::size_t used = out.size();
        out.resize(used + inLeft * outPerIn + 16);
        char* outPtr = reinterpret_cast<char*>(out.data()) + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t result = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.resize(out.size() - outLeft);
        if (result != static_cast<std::size_t>(-1)) {
            // A count of irreversible conversions means something was replaced.
            stop = result == 0 ? Stop::Done : Stop::Irreversible;
            break;
        }
        if (error == E2BIG) {
            outPerIn = 2 * outPerIn + 1;
            continue;
        }
        stop = error == EINVAL ? Stop::Incomplete : Stop::Invalid;
        break;
    }
    consumed = in.size() - inLeft;
    // Return to the initial state (a no-op for these encodings, kept for correctness).
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return stop;
}

constexpr bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// The code points of a UTF-8 text; false for what iconv refuses as UTF-8: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, anything above
// U+10FFFF.
bool decodeUtf8(std::string_view utf8, WideText& out)
{
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1FU, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0FU, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07U, least = 0x10000;
        } else {
            return false;
        }
        if (utf8.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0U) != 0x80U)
                return false;
            c = (c << 6) | (next & 0x3FU);
        }
        if (c < least || c > 0x10FFFF || isSurrogate(c))
            return false;
        out.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return true;
}

// The code points of a UTF-16 text; false for an unpaired surrogate.
bool decodeUtf16(std::u16string_view utf16, WideText& out)
{
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t unit = utf16[i];
        if (!isSurrogate(unit)) {
            out.push_back(static_cast<wchar_t>(unit));
            continue;
        }
        if (unit > 0xDBFF || i + 1 == utf16.size() || utf16[i + 1] < 0xDC00 ||
            utf16[i + 1] > 0xDFFF)
            return false;
        const char32_t c = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
        out.push_back(static_cast<wchar_t>(c));
        ++i;
    }
    return true;
}

std::optional<SecretBytes> wideToGbk(const WideText& wide)
{
    const Converter converter(kGbk, kWide);
    if (!converter.isOpen()) {
        return std::nullopt;
    }
    const ByteView in(reinterpret_cast<const Byte*>(wide.data()), wide.size() * sizeof(wchar_t));
    SecretBytes gbk;
    std::size_t consumed = 0;
    // A code point takes at most two GBK bytes: half as many as it takes here.
    if (convert(converter.handle(), in, 1, gbk, consumed) != Stop::Done) {
        return std::nullopt;
    }
    return gbk;
}

// Appends the UTF-8 form of every wide character in `wide` (bytes as iconv wrote them).
template <typename Text> void appendUtf8(ByteView wide, Text& out)
{
    using Unit = typename Text::value_type;
    for (std::size_t at = 0; at + sizeof(wchar_t) <= wide.size(); at += sizeof(wchar_t)) {
        char32_t c = 0;
        std::memcpy(&c, wide.data() + at, sizeof c);
        if (c < 0x80) {
            out.push_back(static_cast<Unit>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<Unit>(0xC0 | (c >> 6)));
            out.push_back(static_cast<Unit>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<Unit>(0xE0 | (c >> 12)));
            out.push_back(static_cast<Unit>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<Unit>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<Unit>(0xF0 | (c >> 18)));
            out.push_back(static_cast<Unit>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<Unit>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<Unit>(0x80 | (c & 0x3F)));
        }
    }
}

// UTF-8 of GBK bytes, strictly, into a text of the caller's type.
template <typename Text> std::optional<Text> gbkToUtf8As(ByteView gbk)
{
    const Converter converter(kWide, kGbk);
    if (!converter.isOpen()) {
        return std::nullopt;
    }
    SecretBytes wide;
    std::size_t consumed = 0;
    if (convert(converter.handle(), gbk, sizeof(wchar_t), wide, consumed) != Stop::Done) {
        return std::nullopt;
    }
    Text text;
    text.reserve(wide.size()); // four bytes a character here, at most four in UTF-8
    appendUtf8(wide, text);
    return text;
}

bool isGbkLeadByte(Byte byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

} // namespace

std::optional<SecretBytes> utf8ToGbk(std::string_view utf8)
{
    WideText wide;
    if (!decodeUtf8(utf8, wide)) {
        return std::nullopt;
    }
    return wideToGbk(wide);
}

std::optional<SecretBytes> utf16ToGbk(std::u16string_view utf16)
{
    WideText wide;
    if (!decodeUtf16(utf16, wide)) {
        return std::nullopt;
    }
    return wideToGbk(wide);
}

std::optional<std::string> gbkToUtf8(ByteView gbk)
{
    return gbkToUtf8As<std::string>(gbk);
}

std::optional<SecretBytes> gbkToUtf8Secret(ByteView gbk)
{
    return gbkToUtf8As<SecretBytes>(gbk);
}

std::string gbkToUtf8Lenient(ByteView gbk)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
    const Converter converter(kWide, kGbk);
    std::string out;
    if (!converter.isOpen()) {
        // Without the GBK tables only ASCII can be shown as it is.
        for (const Byte byte : gbk) {
            if (byte < 0x80) {
                out.push_back(static_cast<char>(byte));
            } else {
                out += kReplacement;
            }
        }
        return out;
    }
    SecretBytes wide;
    ByteView rest = gbk;
    while (!rest.empty()) {
        std::size_t consumed = 0;
        wide.clear();
        const Stop stop = convert(converter.handle(), rest, sizeof(wchar_t), wide, consumed);
        appendUtf8(wide, out);
        rest = rest.subspan(consumed);
        if (stop == Stop::Done || stop == Stop::Irreversible || rest.empty()) {
            break;
        }
        out += kReplacement;
        if (stop == Stop::Incomplete) {
            break; // a lead byte at the very end
        }
        // A lead byte with a non-ASCII trail byte forms one broken character; an ASCII byte
        // after a lead byte is a character of its own and is decoded again.
        const bool brokenPair = isGbkLeadByte(rest[0]) && rest.size() > 1 && rest[1] >= 0x80;
        rest = rest.subspan(brokenPair ? 2 : 1);
    }
    return out;
}

} // namespace corvane
