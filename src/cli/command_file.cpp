// corvane-cli encrypt, decrypt, mail-encrypt, mail-decrypt: files of the file and mail tabs.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "cipher/block_cipher.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/file_read.h"
#include "common/file_size.h"
#include "format/file_image.h"
#include "format/file_operations.h"
#include "mailkeys/mail_operations.h"

namespace corvane::cli {
namespace {

constexpr std::uint64_t kLongestKeyFile = 1U << 20U;

// Standard input whole, at most maxBytes (more is TooLarge).
FileContent readStandardInput(std::uint64_t maxBytes)
{
    FileContent content;
    Byte buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            wipe(content.bytes);
            content.bytes.clear();
            content.status = ReadStatus::Unreadable;
            return content;
        }
        if (got == 0)
            break;
        if (content.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            wipe(content.bytes);
            content.bytes.clear();
            content.status = ReadStatus::TooLarge;
            return content;
        }
        content.bytes.insert(content.bytes.end(), buffer, buffer + got);
    }
    content.status = ReadStatus::Ok;
    return content;
}

std::optional<ByteSet> readKeyText(const std::string& keyFile)
{
    FileContent content = keyFile == "-" ? readStandardInput(kLongestKeyFile)
                                         : readWholeFile(keyFile, kLongestKeyFile, 0);
    if (content.status != ReadStatus::Ok)
        return std::nullopt;
    return std::move(content.bytes);
}

bool isStandardStream(const std::string& name)
{
    return name == "-";
}

// The input of an operation: a file, or standard input read whole up to maxBytes.
std::optional<OperationInput> operationInput(const std::string& input, std::uint64_t maxBytes,
                                             bool decrypting)
{
    OperationInput result;
    result.path = input;
    if (!isStandardStream(input))
        return result;
    FileContent content = readStandardInput(maxBytes);
    if (content.status != ReadStatus::Ok) {
        fail(kReadWriteFailure,
             readFailureText(content.status, readPurpose(decrypting)) + "：标准输入");
        return std::nullopt;
    }
    result.path = "标准输入";
    result.bytes = std::move(content.bytes);
    return result;
}

OperationOutput operationOutput(const fs::path& target)
{
    OperationOutput output;
    if (isStandardStream(target.string()))
        output.sink = &writeToStandardOutput;
    else
        output.path = target;
    return output;
}

// The progress line follows the steps of a file of size bytes: encryption reads, runs the
// block cipher, adds its layers; decryption checks the password, removes the layers, runs the
// block cipher.
OperationHooks progressHooks(ProgressLine& line, bool decrypting, std::uint64_t size)
{
    OperationHooks hooks;
    hooks.step = [&line, decrypting, size](OperationStep step) {
        switch (step) {
        case OperationStep::Read:
            line.bytes(20, size);
            break;
        case OperationStep::Accepted:
            line.bytes(40, size);
            break;
        case OperationStep::BlockCipher:
            line.bytes(decrypting ? 100 : 60, size);
            break;
        case OperationStep::Layer:
            line.bytes(decrypting ? 70 : 90, size);
            break;
        }
    };
    return hooks;
}

std::uint64_t sizeOf(const OperationInput& input)
{
    if (input.bytes)
        return input.bytes->size();
    return fileSize(input.path).value_or(0);
}

int encryptWith(const std::string& inputName, const fs::path& target, const ByteSet* password,
                int layers, ByteView publicKey, const Options& options)
{
    std::optional<OperationInput> input = operationInput(inputName, kLargestFrameAContent, false);
    if (!input)
        return kReadWriteFailure;
    const fs::path shownInput = input->path;
    const std::uint64_t size = sizeOf(*input);
    ProgressLine progress(showProgress(options) && size >= 1048576);
    const OperationHooks hooks = progressHooks(progress, false, size);
    BlockCipher cipher;
    const OperationResult result =
        password
            ? encryptFrameAFile(std::move(*input), operationOutput(target), password, layers,
                                cipher, hooks)
            : encryptMailFile(std::move(*input), operationOutput(target), publicKey, cipher, hooks);
    progress.finish();
    return reportOutcome(result, shownInput, false,
                         password ? OutcomeSubject::File : OutcomeSubject::Mail, options);
}

fs::path encryptedName(const std::string& input, const std::string& output)
{
    if (!output.empty())
        return fs::path(output);
    if (isStandardStream(input))
        return fs::path("-");
    return fs::path(input + kDefaultSuffix);
}

// The plain name of an encrypted file: its name without ".cvd"; nullopt when it has none.
std::optional<fs::path> decryptedName(const std::string& input, const std::string& output)
{
    if (!output.empty())
        return fs::path(output);
    const std::string suffix = kDefaultSuffix;
    if (input.size() > suffix.size() && input.ends_with(suffix))
        return fs::path(input.substr(0, input.size() - suffix.size()));
    return std::nullopt;
}

bool targetAllowed(const fs::path& target, const Options& options)
{
    return isStandardStream(target.string()) || outputAllowed(target, options);
}

} // namespace

int encryptCommand(const std::string& input, const std::string& output, const Options& options)
{
    const fs::path target = encryptedName(input, output);
    if (!targetAllowed(target, options))
        return kUsage;
    // A missing file is told before the password is asked for twice.
    if (!isStandardStream(input) && !fileSize(input))
        return readFailure(ReadStatus::Missing, input, false);
    std::optional<ByteSet> password =
        askNewPassword(options, kFilePasswordRule, ProtectedKind::FileTab);
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    return encryptWith(input, target, &*password, 1, {}, options);
}

int mailEncryptCommand(const std::string& input, const std::string& keyFile,
                       const std::string& output, const Options& options)
{
    const fs::path target = encryptedName(input, output);
    if (!targetAllowed(target, options))
        return kUsage;
    if (isStandardStream(input) && isStandardStream(keyFile))
        return fail(kUsage, "文件和公钥不能都从标准输入读取。");
    const std::optional<ByteSet> key = readKeyText(keyFile);
    if (!key)
        return fail(kReadWriteFailure, "无法读取公钥：" + shown(keyFile));
    return encryptWith(input, target, nullptr, 0, *key, options);
}

int decryptCommand(const std::string& input, const std::string& output, bool mail,
                   const Options& options)
{
    const std::optional<fs::path> target = decryptedName(input, output);
    if (!target)
        return fail(kUsage, "文件名不以 .cvd 结尾：请用 -o 指定输出文件。");
    if (!targetAllowed(*target, options))
        return kUsage;
    std::optional<OperationInput> operationIn = operationInput(input, kLargestFrameAImage, true);
    if (!operationIn)
        return kReadWriteFailure;
    const fs::path shownInput = operationIn->path;
    const std::uint64_t size = sizeOf(*operationIn);
    const PasswordRule rule = mail ? kMailDecryptPasswordRule : kFileDecryptPasswordRule;
    ProgressLine progress(showProgress(options) && size >= 1048576);
    OperationHooks hooks = progressHooks(progress, true, size);
    hooks.password = [&options, rule] {
        return askPassword(options, rule, false);
    };
    BlockCipher cipher;
    const OperationResult result =
        decryptFrameAFile(std::move(*operationIn), operationOutput(*target), cipher, hooks);
    progress.finish();
    return reportOutcome(result, shownInput, true,
                         mail ? OutcomeSubject::Mail : OutcomeSubject::File, options);
}

} // namespace corvane::cli
