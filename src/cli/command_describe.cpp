// corvane-cli inspect: what a file is, without writing anything.

#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "cipher/block_cipher.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/file_read.h"
#include "operations/file_description.h"
#include "format/file_kinds.h"

namespace corvane::cli {

// Builds the report in two calls to inspectFile. The first has no way to ask for a password and
// gives the kind and sizes. The second, made only with --check-password, carries the asking
// callback so the password is tried on the whole file.
int inspectCommand(const std::string& inputText, bool withPassword, const Options& options)
{
    const fs::path input(inputText);
    BlockCipher cipher;
    // Stays empty without --check-password, so inspectFile is given nothing it could call.
    std::function<std::optional<SecretBytes>()> askForPassword;
    bool asked = false;
    if (withPassword) {
        // Captures by reference. The flag tells the NotChecked case below whether a prompt was
        // actually made.
        askForPassword = [&options, &asked]() {
            asked = true;
            std::cout.flush(); // what is known so far stands above the prompt
            return askPassword(options, kFileDecryptPasswordRule, false);
        };
    }
    // The password is asked after the kind is printed, so the report is built in two steps.
    OperationInput operationIn;
    operationIn.path = input;
    // The first pass, with empty hooks, only reads and classifies the file.
    const FileInspection head = inspectFile(operationIn, {}, cipher);
    if (head.read != ReadStatus::Ok)
        return readFailure(head.read, input, true);
    const ImageInspection& found = head.found;

    // Text shown after the kind's name. A kind missing from the table is printed with empty
    // brackets.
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
    // Header details are printed only for kinds other than NotOurs and Damaged.
    const bool ours = found.kind != ImageKind::NotOurs && found.kind != ImageKind::Damaged;
    if (ours) {
        std::cout << "头部：" << found.frameBytes << " 字节（密码校验块 " << found.checkBlockBytes
                  << " 字节，与密码的字节数相同）\n"
                  << "加密层：" << found.layers << " 层（Argon2id " << found.argonPasses << " 遍，"
                  << found.argonMemoryKiB << " KiB）\n"
                  << "原文件：" << (found.plainBytesExact ? "" : "约 ") << found.plainBytes
                  << " 字节\n";
    }
    // Damaged files exit with kNotEncrypted like foreign ones, and no password is asked for.
    if (!ours)
        return standardOutputFlushed(kNotEncrypted);
    if (!withPassword)
        return standardOutputFlushed(kDone);

    // The password is tested by decrypting the whole file in memory, as decrypt would.
    const FileInspection checked = inspectFile(operationIn, askForPassword, cipher);
    // The second read can fail on its own, for example if the file changed since the first pass.
    if (checked.read != ReadStatus::Ok)
        return readFailure(checked.read, input, true);
    int code = kDone;
    switch (checked.password) {
    case PasswordVerdict::NotChecked:
        // NotChecked after a prompt means no password was obtained, so the exit is kUsage. Without
        // a prompt it counts as a finished report.
        return asked ? kUsage : standardOutputFlushed(kDone);
    case PasswordVerdict::Correct:
        std::cout << "密码：正确（整个文件已解密验证，没有写入任何文件）\n";
        break;
    case PasswordVerdict::WrongPassword:
        std::cout << "密码：错误\n";
        code = kWrongPassword;
        break;
    // A check block that matches on a file that cannot be decrypted exits with kNotEncrypted, not
    // kWrongPassword.
    case PasswordVerdict::Damaged:
        std::cout << "密码：校验块相符，但文件已损坏或不完整，无法解密\n";
        code = kNotEncrypted;
        break;
    }
    // The report is flushed through standardOutputFlushed before the chosen code is returned.
    return standardOutputFlushed(code);
}

} // namespace corvane::cli
