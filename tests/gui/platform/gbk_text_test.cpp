#include "platform/gbk_text.h"

#include <algorithm>
#include <type_traits>

#include <QString>

#include <gtest/gtest.h>

#include "common/gbk.h"
#include "support/freed_memory_probe.h"

namespace corvane::test {
namespace {

// A box's text is a password as often as not: its GBK bytes wipe themselves.
static_assert(std::is_same_v<decltype(gbkOfText(QString())), std::optional<SecretBytes>>);

std::optional<ByteSet> plain(const std::optional<SecretBytes>& secret)
{
    if (!secret)
        return std::nullopt;
    return ByteSet(secret->begin(), secret->end());
}

// The bytes every rule counts and every file holds: the text in Qt's NFC, as UTF-8, in GBK.
std::optional<ByteSet> nfcGbk(const QString& text)
{
    return plain(utf8ToGbk(text.normalized(QString::NormalizationForm_C).toStdString()));
}

TEST(GbkOfText, GivesTheGbkOfQtsNfc)
{
    // Every character of the BMP, alone and before combining marks: one that composes with
    // many letters, two that compose in turn, two that have to be reordered first.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        for (const QString& marks :
             {QString(), QStringLiteral(u"\u0301"), QStringLiteral(u"\u0308\u0301"),
              QStringLiteral(u"\u0302\u0323")}) {
            const QString text = QString(QChar(c)) + marks;
            ASSERT_EQ(plain(gbkOfText(text)), nfcGbk(text)) << std::hex << static_cast<unsigned>(c);
        }
    }
    // Texts of several characters, some outside the BMP: a compatibility ideograph there that
    // becomes a GBK character, decomposed Latin in a Chinese password, Hangul, a musical symbol.
    for (const QString& text :
         {QString(), QStringLiteral(u"密码Password123"), QStringLiteral(u"\U0002F800"),
          QStringLiteral(u"\uF900\uFA0Cx"), QStringLiteral(u"cafe\u0301密码e\u0323\u0302"),
          QStringLiteral(u"\uD55C\u1100\u1161\u11A8"), QStringLiteral(u"\U0001D15E"),
          QStringLiteral(u"\u212B\u2126")}) {
        EXPECT_EQ(plain(gbkOfText(text)), nfcGbk(text)) << text.toStdString();
    }
}

TEST(GbkOfText, RefusesAnUnpairedSurrogate)
{
    // No box can hold one; were it there, GBK has nothing for it (it is never turned into "?").
    EXPECT_FALSE(gbkOfText(QString(QChar(0xD800))));
    EXPECT_FALSE(gbkOfText(QStringLiteral(u"ab") + QChar(0xDC00)));
}

TEST(GbkLength, CountsOneByteForAsciiAndTwoForAnyOtherCharacter)
{
    EXPECT_EQ(gbkLength(QString()), 0);
    EXPECT_EQ(gbkLength(QStringLiteral(u"ab，密")), 6);
    // A character outside the BMP is one character, though two UTF-16 units.
    EXPECT_EQ(gbkLength(QStringLiteral(u"a\U0001F600")), 3);
    EXPECT_EQ(gbkLength(QString(QChar(0xD800)) + QStringLiteral(u"a")), 3);
}

TEST(GbkOfText, FreesNoCopyOfThePassword)
{
    const QString typed = QStringLiteral(u"ne\u0301e 密码 correct-horse-battery-staple 42");
    const ByteSet gbk = nfcGbk(typed).value();
    const std::string utf8 = typed.normalized(QString::NormalizationForm_C).toStdString();

    FreedMemoryProbe probe(std::size_t{16} << 20);
    {
        const std::optional<SecretBytes> converted = gbkOfText(typed);
        // Compared in place: a copy made here would be freed unwiped and seen.
        EXPECT_TRUE(converted && std::ranges::equal(*converted, gbk));
    }
    probe.stop();
    EXPECT_FALSE(probe.overflowed());
    EXPECT_FALSE(probe.sawFreed(gbk));
    EXPECT_FALSE(probe.sawFreed(asBytes(utf8)));
}

} // namespace
} // namespace corvane::test
