#include "platform/gbk_text.h"

#include <string>

#include <sodium.h>

#include <QList>

#include "common/gbk.h"

namespace corvane {

std::optional<ByteSet> gbkOfText(const QString& text)
{
    // The texts are passwords as often as not: the copies made on the way are wiped.
    QString normalized = text.normalized(QString::NormalizationForm_C);
    std::string utf8 = normalized.toStdString();
    std::optional<ByteSet> gbk = utf8ToGbk(utf8);
    wipe(utf8);
    if (!normalized.isEmpty() && !normalized.isSharedWith(text))
        sodium_memzero(normalized.data(),
                       static_cast<std::size_t>(normalized.size()) * sizeof(QChar));
    return gbk;
}

QString textOfGbk(ByteView gbk)
{
    return QString::fromStdString(gbkToUtf8Lenient(gbk));
}

int gbkLength(const QString& text)
{
    int length = 0;
    for (const char32_t c : text.toUcs4())
        length += c < 0x80 ? 1 : 2;
    return length;
}

} // namespace corvane
