#pragma once

#include <string>

namespace corvane {

// Texts of the windows that name a number of a rule. Each is built from the table that owns the
// number (the password rules, the tabs' size limits), so that the texts say what the rules do.
// A status line ends a text without its own full stop with "。".

// The file tab's refusal of a password shorter than its rule:
// "密码不能小于3位,可以是字母、数字、符号,请重新输入!".
std::string filePasswordTooShortText();

// The key tab's refusals of a private password outside its rule: "私钥密码不能少于5位！" and
// "私钥密码不能大于22位！".
std::string privatePasswordTooShortText();
std::string privatePasswordTooLongText();

// A file above the file and mail tabs' limit: "文件大于100M，无法进行高强度加密" (also the reason
// of a read refused at that limit), and as the mail tab's box warns of it:
// "文件大于100M，无法进行高强度邮件加密".
std::string tooLargeToEncryptText();
std::string tooLargeToMailEncryptText();

// A file above the size at which those tabs say the work takes a while, as a box warns of it:
// "文件大于10M，高强度加密比较慢", "文件大于10M，高强度邮件加密比较慢"; and as the file tab starts
// on one: "文件大于10M，高强度加密较慢，正在加密请稍等...".
std::string slowToEncryptText();
std::string slowToMailEncryptText();
std::string encryptingSlowlyText();

// vanfold's refusal of a stored default password longer than its password boxes take:
// "默认密码超过15个字符，请重新设置默认密码。".
std::string defaultPasswordTooLongText();

} // namespace corvane
