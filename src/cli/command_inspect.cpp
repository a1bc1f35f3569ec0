// corvane-cli inspect: what a file is, without writing anything.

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

// Works only from the first kInspectionBytes bytes and the file's size. Both the kind and the
// password check are judged from those bytes, so nothing beyond the head is read or decrypted.
int inspectCommand(const std::string& inputText, bool withPassword, const Options& options)
{
    const fs::path input(inputText);
    // Only the first bytes matter, and the size of the file they come from.
    const OpenedFile file = openRegularFile(input, FollowSymlink::Yes);
    const FileContent start = readFileHead(file, kInspectionBytes);
    if (start.status != ReadStatus::Ok)
        return readFailure(start.status, input, true);
    // The full size goes along with the head, since the head alone does not give the file's
    // length.
    const ImageInspection found = inspectImage(start.bytes, file.size);

    static constexpr std::pair<ImageKind, const char*> kKindTexts[] = {
        {ImageKind::NotOurs, "不是本程序加密的文件"},
        {ImageKind::FileTab, "文件加密"},
        {ImageKind::Mail, "邮件加密"},
        {ImageKind::FolderStandard, "文件夹加密，标准模式"},
        {ImageKind::FolderFast, "文件夹加密，急速模式"},
        {ImageKind::Batch, "批量加密（vanfold）"},
        {ImageKind::Damaged, "本程序的加密文件，但已损坏"},
    };
    const char* kindText = "";
    for (const auto& [kind, text] : kKindTexts) {
        if (kind == found.kind)
            kindText = text;
    }
    std::cout << "文件：" << shown(input) << '\n'
              << "类型：" << imageKindName(found.kind) << "（" << kindText << "）\n"
              << "大小：" << found.fileBytes << " 字节\n";
    const bool ours = found.kind != ImageKind::NotOurs && found.kind != ImageKind::Damaged;
    if (ours) {
        std::cout << "头部：" << found.frameBytes << " 字节（密码校验块 " << found.checkBlockBytes
                  << " 字节，与密码的字节数相同）\n"
                  << "加密层：" << found.layers << " 层（Argon2id " << found.argonPasses << " 遍，"
                  << found.argonMemoryKiB << " KiB）\n"
                  << "原文件：" << (found.plainBytesExact ? "" : "约 ") << found.plainBytes
                  << " 字节\n";
    }
    // Flushed before the prompt so the report stands above it, and before the early returns.
    std::cout.flush();
    // NotOurs and Damaged both exit with kNotEncrypted before any password is asked for.
    if (!ours)
        return kNotEncrypted;
    if (!withPassword)
        return kDone;
    // The limits are given inline here, not taken from one of the named password rules.
    std::optional<ByteSet> password = askPassword(options, PasswordRule{1, 1024}, false);
    if (!password)
        return kUsage;
    // Wipes the password when the scope ends, on both returns below.
    const WipeOnExit wiper{*password};
    // The verdict comes from the head bytes and the kind only.
    const bool matches = inspectedPasswordMatches(start.bytes, found.kind, *password);
    // std::endl flushes, so the verdict is out before the exit status is returned.
    std::cout << "密码：" << (matches ? "正确" : "错误") << std::endl;
    return matches ? kDone : kWrongPassword;
}

} // namespace corvane::cli
