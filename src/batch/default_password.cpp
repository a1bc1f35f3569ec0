/*
 * Finds, reads and saves the default-password file in a given folder. Reading opens the file
 * without following links and rejects a symlink, or a file not owned by the effective user or
 * writable by group or others, as Untrusted. A missing file counts as a stored empty password.
 * Saving first reads the stored password back and needs the old password to match it, then writes
 * the pairEncode'd new one atomically with mode 0600.
 */
#include "batch/default_password.h"

#include <array>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/write_result.h"
#include "format/text_codecs.h"

namespace corvane {

namespace fs = std::filesystem;

fs::path defaultPasswordFile(const fs::path& currentFolder)
{
    return currentFolder / fs::path(DEFAULT_PASSWORD_FILE_NAME);
}

StoredDefaultPassword readDefaultPassword(const fs::path& file)
{
    const OpenedFile opened = openRegularFile(file, FollowSymlink::No);
    // A missing file reads as Ok with an empty password, so the first save must give an empty old
    // password.
    if (opened.status == ReadStatus::Missing) {
        return {DefaultPasswordRead::Ok, {}};
    }
    // The no-follow open reports a symlink only as not a regular file; lstat tells it apart, and
    // it is refused as Untrusted.
    struct stat linkInfo = {};
    if (opened.status == ReadStatus::NotRegularFile && ::lstat(file.c_str(), &linkInfo) == 0 &&
        S_ISLNK(linkInfo.st_mode)) {
        return {DefaultPasswordRead::Untrusted, {}};
    }
    // Judged on the file opened, so that it cannot be swapped between the look and the read.
    struct stat info = {};
    if (opened.status == ReadStatus::Ok && ::fstat(opened.fd.get(), &info) == 0 &&
        (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
        return {DefaultPasswordRead::Untrusted, {}};
    }
    FileContent content = readOpenedFile(opened, kMaxDefaultPasswordFileBytes, 0);
    if (content.status != ReadStatus::Ok) {
        return {DefaultPasswordRead::Unreadable, {}};
    }
    // readableByOthers lets the window warn the user, without refusing the password.
    StoredDefaultPassword stored{DefaultPasswordRead::Ok, takeSecret(pairDecode(content.bytes)),
                                 (info.st_mode & (S_IRGRP | S_IROTH)) != 0};
    wipe(content.bytes); // the encoded password, read as a file is
    return stored;
}

std::optional<SecretBytes> loadDefaultPassword(const fs::path& file)
{
    StoredDefaultPassword stored = readDefaultPassword(file);
    if (stored.status != DefaultPasswordRead::Ok) {
        return std::nullopt;
    }
    return std::move(stored.password);
}

DefaultPasswordSave saveDefaultPassword(const fs::path& file,
                                        const std::optional<SecretBytes>& oldPassword,
                                        const std::optional<SecretBytes>& newPassword,
                                        const std::optional<SecretBytes>& confirmation)
{
    const StoredDefaultPassword stored = readDefaultPassword(file);
    if (stored.status != DefaultPasswordRead::Ok) {
        return DefaultPasswordSave::Unreadable;
    }
    // An old password that could not be converted (nullopt) never matches.
    if (!oldPassword || *oldPassword != stored.password) {
        return DefaultPasswordSave::WrongOldPassword;
    }
    // The order of checks decides which error is shown: an empty new password is reported before
    // an unconvertible one or a differing confirmation.
    if (newPassword && newPassword->empty()) {
        return DefaultPasswordSave::EmptyNewPassword;
    }
    if (!newPassword) {
        return DefaultPasswordSave::UnrepresentableNew;
    }
    if (!confirmation || *confirmation != *newPassword) {
        return DefaultPasswordSave::ConfirmationDiffers;
    }
    const SecretBytes encoded = takeSecret(pairEncode(*newPassword));
    const std::array<ByteView, 1> parts{encoded};
    // Refuses to write through a symlink, and always sets the mode, so an old file's looser mode
    // is not kept.
    const WriteResult written = writeFileAtomically(
        file, parts,
        {.symlinks = SymlinkPolicy::Refuse, .newFileMode = 0600, .modeRule = ModeRule::Always});
    return written.status == WriteStatus::Ok ? DefaultPasswordSave::Saved
                                             : DefaultPasswordSave::WriteFailed;
}

} // namespace corvane
