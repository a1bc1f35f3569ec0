#include "common/rule_texts.h"

#include <string>

#include <gtest/gtest.h>

#include "common/outcome.h"

namespace corvane {
namespace {

// The texts built from the rule tables read as the windows have always shown them, byte for
// byte: a change of a rule shows here as a change of what users read.
TEST(RuleTexts, BuiltTextsReadAsTheWindowsShowThem)
{
    const struct
    {
        std::string built;
        const char* shown;
    } cases[] = {
        {filePasswordTooShortText(), "密码不能小于3位,可以是字母、数字、符号,请重新输入!"},
        {privatePasswordTooShortText(), "私钥密码不能少于5位！"},
        {privatePasswordTooLongText(), "私钥密码不能大于22位！"},
        {tooLargeToEncryptText(), "文件大于100M，无法进行高强度加密"},
        {tooLargeToMailEncryptText(), "文件大于100M，无法进行高强度邮件加密"},
        {slowToEncryptText(), "文件大于10M，高强度加密比较慢"},
        {slowToMailEncryptText(), "文件大于10M，高强度邮件加密比较慢"},
        {encryptingSlowlyText(), "文件大于10M，高强度加密较慢，正在加密请稍等..."},
        {defaultPasswordTooLongText(), "默认密码超过15个字符，请重新设置默认密码。"},
        {readFailureText(ReadStatus::TooLarge, ReadPurpose::Encryption),
         "文件大于100M，无法进行高强度加密"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, c.shown);
}

} // namespace
} // namespace corvane
