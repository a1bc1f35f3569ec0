#include "platform/gbk_text.h"

#include <string_view>
#include <vector>

#include "common/gbk.h"

namespace corvane {

namespace {

using Utf16Text = std::vector<char16_t, WipingAllocator<char16_t>>;

void appendUtf16(char32_t c, Utf16Text& out)
{
    if (QChar::requiresSurrogates(c)) {
        out.push_back(QChar::highSurrogate(c));
        out.push_back(QChar::lowSurrogate(c));
    } else {
        out.push_back(static_cast<char16_t>(c));
    }
}

// Calls each(code point) for the text's characters in place, without a copy (the text may be
// a password): a surrogate pair is one code point, an unpaired surrogate is handed on as it is.
template <class Each> void forEachCodePoint(const QString& text, Each each)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            each(QChar::surrogateToUcs4(unit, text.at(i + 1)));
            ++i;
        } else {
            each(static_cast<char32_t>(unit.unicode()));
        }
    }
}

// Appends the full canonical decomposition of c (c itself when it has none).
void appendDecomposed(char32_t c, Utf16Text& out)
{
    if (QChar::decompositionTag(c) != QChar::Canonical) {
        appendUtf16(c, out);
        return;
    }
    // A character of the text, decomposed one level, in a string of its own: wiped below.
    QString parts = QChar::decomposition(c);
    forEachCodePoint(parts, [&out](char32_t part) { appendDecomposed(part, out); });
    if (!parts.isEmpty())
        wipeBlock(parts.data(), static_cast<std::size_t>(parts.capacity()) * sizeof(QChar));
}

} // namespace

std::optional<SecretBytes> gbkOfText(const QString& text)
{
    // The texts are passwords as often as not. Qt's normalisation decomposes in a copy of its
    // own that grows as it goes, freeing the smaller blocks unwiped; so it gets the text fully
    // decomposed already, in a buffer that wipes itself, and has only to reorder and compose.
    // That happens in place, in the one copy it makes (none when the text is composed
    // already), which is wiped below.
    Utf16Text decomposed;
    decomposed.reserve(static_cast<std::size_t>(text.size()) + 8);
    // An unpaired surrogate stays as it is: the conversion refuses it.
    forEachCodePoint(text, [&decomposed](char32_t c) { appendDecomposed(c, decomposed); });
    const QString raw = QString::fromRawData(reinterpret_cast<const QChar*>(decomposed.data()),
                                             static_cast<qsizetype>(decomposed.size()));
    QString normalized = raw.normalized(QString::NormalizationForm_C);
    std::optional<SecretBytes> gbk =
        utf16ToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(normalized.constData()),
                                       static_cast<std::size_t>(normalized.size())));
    // Qt's copy is the only holder of its block; composing only ever removes behind the
    // first character, so the block starts at data().
    if (normalized.constData() != raw.constData() && normalized.capacity() > 0)
        wipeBlock(normalized.data(),
                  static_cast<std::size_t>(normalized.capacity()) * sizeof(QChar));
    return gbk;
}

QString textOfGbk(ByteView gbk)
{
    return QString::fromStdString(gbkToUtf8Lenient(gbk));
}

int gbkLength(const QString& text)
{
    // Counted in place: the text may hold a password, and a copy would be freed unwiped.
    int length = 0;
    forEachCodePoint(text, [&length](char32_t c) { length += c < 0x80 ? 1 : 2; });
    return length;
}

} // namespace corvane
