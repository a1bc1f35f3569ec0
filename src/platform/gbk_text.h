#pragma once

#include <optional>

#include <QString>

#include "common/byte_set.h"
#include "common/secret_bytes.h"

namespace corvane {

// What the windows type and show, as the GBK bytes every length rule and every file uses.

// The GBK bytes of a box's text, normalised to NFC first; nullopt when a character has no GBK
// form (it is refused, never replaced by "?"). Every copy made on the way is wiped.
std::optional<SecretBytes> gbkOfText(const QString& text);

// Text of GBK bytes shown only for reading: anything invalid shows as U+FFFD.
QString textOfGbk(ByteView gbk);

// Length of a text in GBK bytes: one per ASCII character, two per other character.
int gbkLength(const QString& text);

// The GBK bytes of a typed password.
class PasswordBytes final
{
public:
    explicit PasswordBytes(const QString& typed)
        : m_bytes(gbkOfText(typed))
    {
    }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;

    // False when GBK cannot hold the text.
    bool valid() const { return m_bytes.has_value(); }
    const SecretBytes& bytes() const { return *m_bytes; }

private:
    std::optional<SecretBytes> m_bytes;
};

// Told when a typed password holds a character GBK cannot store.
inline const QString kPasswordNotGbkText = QStringLiteral("密码含有无法识别的字符,请重新输入!");

} // namespace corvane
