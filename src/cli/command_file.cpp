// corvane-cli encrypt, decrypt, mail-encrypt, mail-decrypt: files of the file and mail tabs.

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "batch/batch_crypt.h"
#include "batch/batch_summary.h"
#include "batch/default_password.h"
#include "cipher/block_cipher.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/gbk.h"
#include "filecrypt/encrypted_frame.h"
#include "filecrypt/file_image.h"
#include "filecrypt/file_kinds.h"
#include "folder/folder_crypt.h"
#include "folder/folder_listing.h"
#include "folder/folder_summary.h"
#include "mailkeys/mail_image.h"
#include "mailkeys/text_codecs.h"

namespace corvane::cli {
namespace {

std::optional<ByteSet> readKeyText(const std::string& keyFile)
{
    constexpr std::uint64_t kLongestKeyFile = 1U << 20U;
    if (keyFile == "-") {
        ByteSet text;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            text.insert(text.end(), buffer, buffer + got);
            if (text.size() > kLongestKeyFile)
                return std::nullopt;
        }
        return text;
    }
    FileContent content = readWholeFile(keyFile, kLongestKeyFile, 0);
    if (content.status != ReadStatus::Ok)
        return std::nullopt;
    return std::move(content.bytes);
}

// content, read and checked, encrypted as a frame A image with the given layers.
int encryptFrameA(const fs::path& input, const fs::path& output, const ByteSet& password,
                  int layers, const Options& options)
{
    if (!outputAllowed(output, options))
        return kUsage;
    FileContent content = readWholeFile(input, kLargestFrameAContent);
    if (content.status != ReadStatus::Ok)
        return readFailure(content.status, input, false);
    if (isEncryptedImage(content.bytes))
        return fail(kNotEncrypted, "该文件已是加密文件，重复加密会导致解密出错！");
    const std::uint64_t size = content.bytes.size();
    ProgressLine progress(showProgress(options) && size >= 1048576);
    progress.bytes(20, size);
    BlockCipher cipher;
    const ByteSet image =
        encryptFrameAImage(std::move(content.bytes), password, cipher, layers, [&](ImageStep step) {
            progress.bytes(step == ImageStep::BlockCipher ? 60 : 90, size);
        });
    progress.bytes(100, size);
    progress.finish();
    return writeResult(image, output, content.permissions, options, "已加密：");
}

int decryptFrameA(const fs::path& input, const fs::path& output, PasswordRule rule,
                  const Options& options)
{
    if (!outputAllowed(output, options))
        return kUsage;
    FileContent image = readWholeFile(input, kLargestFrameAImage);
    if (image.status != ReadStatus::Ok)
        return readFailure(image.status, input, true);
    const ImageInspection kind = inspectImage(image.bytes, image.bytes.size());
    switch (kind.kind) {
    case ImageKind::FileTab:
    case ImageKind::Mail:
        break;
    case ImageKind::FolderStandard:
    case ImageKind::FolderFast:
        return fail(kNotEncrypted, "这是文件夹加密的文件，请用 corvane-cli folder decrypt。");
    case ImageKind::Batch:
        return fail(kNotEncrypted, "这是批量加密的文件，请用 corvane-cli batch decrypt。");
    case ImageKind::Damaged:
        return fail(kNotEncrypted, "文件已损坏或不完整，无法解密！没有写入任何文件。");
    case ImageKind::NotOurs:
        return fail(kNotEncrypted, "该文件不是本程序所加密的文件！或是未加密文件。");
    }
    std::optional<ByteSet> password = askPassword(options, rule, false);
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    if (!passwordMatches(image.bytes, *password))
        return fail(kWrongPassword, "输入的密码错误！");
    const std::uint64_t size = image.bytes.size();
    ProgressLine progress(showProgress(options) && size >= 1048576);
    progress.bytes(40, size);
    BlockCipher cipher;
    DecryptedImage plain =
        decryptFrameAImage(std::move(image.bytes), *password, cipher, [&](ImageStep step) {
            progress.bytes(step == ImageStep::Layer ? 70 : 100, size);
        });
    progress.finish();
    if (plain.status != ImageStatus::Decrypted)
        return fail(kNotEncrypted, "文件已损坏或不完整，无法解密！没有写入任何文件。");
    return writeResult(plain.content, output, image.permissions, options, "已解密：");
}

fs::path encryptedName(const fs::path& input, const std::string& output)
{
    return output.empty() ? fs::path(input.string() + kDefaultSuffix) : fs::path(output);
}

// The plain name of an encrypted file: its name without ".cvd"; nullopt when it has none.
std::optional<fs::path> decryptedName(const fs::path& input, const std::string& output)
{
    if (!output.empty())
        return fs::path(output);
    const std::string name = input.string();
    const std::string suffix = kDefaultSuffix;
    if (name.size() > suffix.size() && name.ends_with(suffix))
        return fs::path(name.substr(0, name.size() - suffix.size()));
    return std::nullopt;
}

} // namespace

int encryptCommand(const std::string& input, const std::string& output, const Options& options)
{
    const fs::path target = encryptedName(input, output);
    if (!outputAllowed(target, options))
        return kUsage;
    if (!fileSize(input))
        return readFailure(ReadStatus::Missing, input, false);
    std::optional<ByteSet> password =
        askNewPassword(options, kFilePasswordRule, ProtectedKind::FileTab);
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    return encryptFrameA(input, target, *password, 1, options);
}

int mailEncryptCommand(const std::string& input, const std::string& keyFile,
                       const std::string& output, const Options& options)
{
    const fs::path target = encryptedName(input, output);
    if (!outputAllowed(target, options))
        return kUsage;
    const std::optional<ByteSet> key = readKeyText(keyFile);
    if (!key)
        return fail(kReadWriteFailure, "无法读取公钥：" + shown(keyFile));
    std::optional<ByteSet> password = passwordFromPublicKey(*key);
    if (!password)
        return fail(kUsage, "请使用正确的公钥，非正确的公钥加密后会造成，无法解密！");
    const WipeOnExit wiper{*password};
    return encryptFrameA(input, target, *password, kMailLayers, options);
}

int decryptCommand(const std::string& input, const std::string& output, bool mail,
                   const Options& options)
{
    const std::optional<fs::path> target = decryptedName(input, output);
    if (!target)
        return fail(kUsage, "文件名不以 .cvd 结尾：请用 -o 指定输出文件。");
    return decryptFrameA(input, *target, mail ? kMailDecryptPasswordRule : kFileDecryptPasswordRule,
                         options);
}

} // namespace corvane::cli
