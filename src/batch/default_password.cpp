#include "batch/default_password.h"

#include <array>

#include "common/file_io.h"
#include "mailkeys/text_codecs.h"

namespace corvane {

namespace fs = std::filesystem;

fs::path defaultPasswordFile(const fs::path& currentFolder)
{
    return currentFolder / fs::path(DEFAULT_PASSWORD_FILE_NAME);
}

std::optional<ByteSet> loadDefaultPassword(const fs::path& file)
{
    FileContent content = readWholeFile(file, kMaxDefaultPasswordFileBytes, 0);
    switch (content.status) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::Missing:
        return ByteSet{};
    case ReadStatus::NotRegularFile:
    case ReadStatus::Unreadable:
    case ReadStatus::TooLarge:
        return std::nullopt;
    }
    ByteSet password = pairDecode(content.bytes);
    wipe(content.bytes);
    return password;
}

DefaultPasswordSave saveDefaultPassword(const fs::path& file,
                                        const std::optional<ByteSet>& oldPassword,
                                        const std::optional<ByteSet>& newPassword,
                                        const std::optional<ByteSet>& confirmation)
{
    std::optional<ByteSet> stored = loadDefaultPassword(file);
    if (!stored) {
        return DefaultPasswordSave::Unreadable;
    }
    const bool oldMatches = oldPassword && *oldPassword == *stored;
    wipe(*stored);
    if (!oldMatches) {
        return DefaultPasswordSave::WrongOldPassword;
    }
    if (newPassword && newPassword->empty()) {
        return DefaultPasswordSave::EmptyNewPassword;
    }
    if (!newPassword) {
        return DefaultPasswordSave::UnrepresentableNew;
    }
    if (!confirmation || *confirmation != *newPassword) {
        return DefaultPasswordSave::ConfirmationDiffers;
    }
    ByteSet encoded = pairEncode(*newPassword);
    const std::array<ByteView, 1> parts{encoded};
    const WriteResult written = writeFileAtomically(file, parts, SymlinkPolicy::Refuse,
                                                    std::nullopt, 0600, ModeRule::Always);
    wipe(encoded);
    return written.status == WriteStatus::Ok ? DefaultPasswordSave::Saved
                                             : DefaultPasswordSave::WriteFailed;
}

} // namespace corvane
