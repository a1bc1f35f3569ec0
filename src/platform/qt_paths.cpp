/*
 * On Linux and other non-Windows builds, converts between Qt path texts and file-system bytes by
 * carrying each byte outside well-formed UTF-8 as a lone surrogate U+DC80..U+DCFF. On Windows,
 * both directions are plain wide-string conversions. utf8SequenceLength decides which bytes
 * fromFsPath escapes, and toFsPath turns exactly those escapes back into bytes. losslessPath
 * repairs a path that Qt decoded lossily by matching each missing part against its folder's
 * entries. commandLinePaths passes argv bytes through fromFsPath after making them absolute.
 */
#include "platform/qt_paths.h"

#include <optional>
#include <system_error>

#include <QDir>
#include <QFile>

namespace corvane {
namespace {

// Byte b is carried as kEscapeBase + b, so 0xFF becomes U+DCFF. Only bytes 80..FF are escaped,
// since a byte below 80 is always valid UTF-8.
constexpr char16_t kEscapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 80..FF

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t utf8SequenceLength(std::string_view bytes)
{
    const auto at = [&bytes](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    // Precondition: bytes is non-empty; fromFsPath calls this only while i < size.
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    // C0 and C1 could only start overlong forms of ASCII, 80..BF are continuation bytes and F5..FF
    // never lead, so all of them reach the final else and give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte gets the narrowed range, so E0 80 80 fails here because 80 < A0. The
    // size check rejects a sequence cut off by the end of the name.
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::filesystem::path toFsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()) * 3);
    qsizetype start = 0; // of the run of text not yet encoded
    // Encodes the plain text between escapes in one toUtf8 call, so surrogate pairs and other
    // ordinary characters come out as normal UTF-8.
    const auto flush = [&](qsizetype end) {
        bytes += QStringView(path).sliced(start, end - start).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path.at(i).unicode();
        // A code in the escape range that follows a high surrogate is the second half of a real
        // pair and is encoded as text. Alone, U+DCFF becomes the byte FF.
        const bool escape = c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF &&
                            (i == 0 || !path.at(i - 1).isHighSurrogate());
        if (!escape)
            continue;
        flush(i);
        bytes += static_cast<char>(c - kEscapeBase);
        start = i + 1;
    }
    flush(path.size());
    return std::filesystem::path(std::move(bytes));
#endif
}

QString fromFsPath(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.native());
#else
    const std::string_view bytes = path.native();
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t start = 0; // of the run of valid UTF-8 not yet decoded
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Valid sequences stay in the pending run for one fromUtf8 call. A byte that starts no
        // valid sequence is escaped on its own, and scanning resumes at the next byte. For
        // "a\xFFb", "a" is flushed, then U+DCFF is added, and "b" is decoded after the loop.
        if (const std::size_t length = utf8SequenceLength(bytes.substr(i)); length > 0) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(i - start));
        text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
        start = ++i;
    }
    text += QString::fromUtf8(bytes.data() + start, static_cast<qsizetype>(i - start));
    return text;
#endif
}

QString losslessPath(const QString& reported)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path literal = toFsPath(reported);
    // symlink_status does not follow links, so a dangling symlink still counts as existing. An
    // empty report is returned unchanged.
    if (reported.isEmpty() || fs::exists(fs::symlink_status(literal, error)))
        return reported;

    fs::path resolved = literal.root_path();
    for (const fs::path& part : literal.relative_path()) {
        fs::path next = resolved / part;
        // Once one part stays unresolved, later parts lie under a missing folder; the directory
        // iterator then fails, nothing matches, and they too stay as written.
        if (!fs::exists(fs::symlink_status(next, error))) {
            // How Qt showed this part: the entry of the folder that Qt would show that way.
            const QString shown = QFile::decodeName(QByteArray::fromStdString(part.native()));
            std::optional<fs::path> match;
            bool ambiguous = false;
            // An empty resolved path means a relative path at its first part, so the current
            // folder is searched.
            for (fs::directory_iterator it(resolved.empty() ? fs::path(".") : resolved, error), end;
                 !error && it != end; it.increment(error)) {
                const fs::path name = it->path().filename();
                if (QFile::decodeName(QByteArray::fromStdString(name.native())) != shown)
                    continue;
                // A second decoded match marks the part ambiguous; match is used only when exactly
                // one entry decoded to the shown text.
                ambiguous = match.has_value();
                match = resolved / name;
            }
            if (match && !ambiguous)
                next = *match;
        }
        resolved = std::move(next);
    }
    return QDir::toNativeSeparators(fromFsPath(resolved));
}

QStringList commandLinePaths(const std::vector<std::string>& names)
{
    QStringList paths;
    for (const std::string& name : names) {
        std::error_code error; // absolute() refuses an empty name
        const std::filesystem::path absolute = std::filesystem::absolute(name, error);
        // absolute() fails on an empty name, and the name is then kept as given, so an empty
        // argument stays empty.
        paths.append(fromFsPath(error ? std::filesystem::path(name) : absolute));
    }
    return paths;
}

} // namespace corvane
