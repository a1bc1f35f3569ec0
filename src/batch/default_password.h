#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/secret_bytes.h"

namespace corvane {

// The batch tool's default password lives in "DA.qpwdx" in the current directory at start-up
// (not necessarily the program folder). The file holds pairEncode(password) and nothing else:
// ASCII, twice the password's GBK length. It is encoded, not encrypted: anyone who can read
// the file can recover the password. Other copies of the tool read the same format.
inline constexpr std::string_view DEFAULT_PASSWORD_FILE_NAME = "DA.qpwdx";

// The tool never writes more than 30 password bytes (60 file bytes); anything far larger is
// not a default-password file.
inline constexpr std::uint64_t kMaxDefaultPasswordFileBytes = 4096;

std::filesystem::path defaultPasswordFile(const std::filesystem::path& currentFolder);

// A default-password file that another user owns, that users other than its owner may write,
// or that is a symlink is not used: anyone who can write it, or point it elsewhere, chooses the
// password files are encrypted with.
inline constexpr std::string_view kUntrustedDefaultPasswordReason =
    "属于其他用户、是符号链接或可被其他用户改写，为安全没有使用。请删除它后重新设置默认密码。";
// The window's status line holds one short line.
inline constexpr std::string_view kUntrustedDefaultPasswordText =
    "默认密码文件DA.qpwdx可被他人改动，没有使用；请删除后重新设置。";
// One that others may read is used (a USB stick's file system may show every file so), with a
// warning: its password is only encoded, not encrypted.
inline constexpr std::string_view kExposedDefaultPasswordText =
    "默认密码文件DA.qpwdx其他用户也能读取，请用 chmod 600 只留给自己。";

enum class DefaultPasswordRead {
    Ok,
    Unreadable, // a directory of that name, an I/O error, oversized
    Untrusted,  // owned by another user, writable by group or others, or a symlink
};

struct StoredDefaultPassword
{
    DefaultPasswordRead status = DefaultPasswordRead::Unreadable;
    SecretBytes password;          // GBK bytes when Ok; empty when the file is missing or empty
    bool readableByOthers = false; // group or others may read it
};

StoredDefaultPassword readDefaultPassword(const std::filesystem::path& file);

// The stored default password (GBK bytes): empty when the file is missing or empty; nullopt
// when it cannot be read or is not trusted (readDefaultPassword tells which).
std::optional<SecretBytes> loadDefaultPassword(const std::filesystem::path& file);

enum class DefaultPasswordSave {
    Saved,
    WrongOldPassword,    // the old password differs from the stored one (byte for byte)
    EmptyNewPassword,    // nothing typed as the new password
    UnrepresentableNew,  // the new password holds a character GBK cannot represent
    ConfirmationDiffers, // the confirmation differs from the new password
    Unreadable,          // the stored file exists but cannot be read, or is not trusted (see
                         // readDefaultPassword): nothing is replaced
    WriteFailed,         // the file could not be written; the old one is intact
};

// Replaces the default password after checking the old one. Each argument is the GBK form of
// what was typed, or nullopt when GBK cannot hold the typed text. The file is written
// atomically, mode 0600 on every save, and a symlink of its name is refused.
DefaultPasswordSave saveDefaultPassword(const std::filesystem::path& file,
                                        const std::optional<SecretBytes>& oldPassword,
                                        const std::optional<SecretBytes>& newPassword,
                                        const std::optional<SecretBytes>& confirmation);

} // namespace corvane
