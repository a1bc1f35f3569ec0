#include "common/gbk.h"

#include <cerrno>
#include <cstddef>

#include <iconv.h>

namespace corvane {

namespace {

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

// Converts as much of `in` as is valid, appending to `out`; `consumed` says how far it got.
Stop convert(iconv_t cd, ByteView in, std::string& out, std::size_t& consumed)
{
    // iconv takes a non-const input pointer but never writes through it.
    char* inPtr = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
    std::size_t inLeft = in.size();
    Stop stop = Stop::Done;
    for (;;) {
        const std::size_t used = out.size();
        // Room for the worst case of the common conversions (1 byte -> 3); grows on E2BIG.
        out.resize(used + inLeft * 3 + 16);
        char* outPtr = out.data() + used;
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
            continue;
        }
        stop = error == EINVAL ? Stop::Incomplete : Stop::Invalid;
        break;
    }
    consumed = in.size() - inLeft;
    // Return to the initial state (a no-op for GBK and UTF-8, kept for correctness).
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return stop;
}

std::optional<std::string> convertStrictly(const char* to, const char* from, ByteView in)
{
    const Converter converter(to, from);
    if (!converter.isOpen()) {
        return std::nullopt;
    }
    std::string out;
    std::size_t consumed = 0;
    if (convert(converter.handle(), in, out, consumed) != Stop::Done) {
        wipe(out); // the texts converted are passwords as often as not
        return std::nullopt;
    }
    return out;
}

bool isGbkLeadByte(Byte byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

} // namespace

std::optional<ByteSet> utf8ToGbk(std::string_view utf8)
{
    std::optional<std::string> gbk = convertStrictly("GBK", "UTF-8", asBytes(utf8));
    if (!gbk) {
        return std::nullopt;
    }
    ByteSet bytes = toByteSet(*gbk);
    wipe(*gbk); // no copy of a password stays behind
    return bytes;
}

std::optional<std::string> gbkToUtf8(ByteView gbk)
{
    return convertStrictly("UTF-8", "GBK", gbk);
}

std::string gbkToUtf8Lenient(ByteView gbk)
{
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
    const Converter converter("UTF-8", "GBK");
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
    ByteView rest = gbk;
    while (!rest.empty()) {
        std::size_t consumed = 0;
        const Stop stop = convert(converter.handle(), rest, out, consumed);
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
