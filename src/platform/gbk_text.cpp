#include "platform/gbk_text.h"

#include <QList>

#include "common/gbk.h"

namespace corvane {

std::optional<ByteSet> gbkOfText(const QString& text)
{
    return utf8ToGbk(text.normalized(QString::NormalizationForm_C).toStdString());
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
