#include "common/password_rules.h"

#include <algorithm>

#include "common/gbk.h"

namespace corvane {

std::size_t utf8CharacterCount(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    }));
}

CheckedPassword checkPassword(std::string_view utf8, PasswordRule rule)
{
    if (utf8.empty())
        return {PasswordCheck::Empty, {}};
    if (utf8.find('\0') != std::string_view::npos)
        return {PasswordCheck::HasZero, {}};
    std::optional<ByteSet> gbk = utf8ToGbk(utf8);
    if (!gbk)
        return {PasswordCheck::NotGbk, {}};
    if (utf8CharacterCount(utf8) > rule.longestCharacters) {
        wipe(*gbk);
        return {PasswordCheck::TooLong, {}};
    }
    if (gbk->size() < rule.shortestBytes) {
        wipe(*gbk);
        return {PasswordCheck::TooShort, {}};
    }
    return {PasswordCheck::Ok, std::move(*gbk)};
}

} // namespace corvane
