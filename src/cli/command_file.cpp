// corvane-cli encrypt, decrypt, mail-encrypt, mail-decrypt: files of the file and mail tabs.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/byte_stream.h"

#include "cipher/block_cipher.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/file_read.h"
#include "common/file_size.h"
#include "operations/file_operations.h"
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

// The input of an operation: a file, or standard input read as a stream, in pieces.
OperationInput operationInput(const std::string& input)
{
    OperationInput result;
    result.path = input;
    if (isStandardStream(input)) {
        result.path = "标准输入";
        result.fd = STDIN_FILENO;
    }
    return result;
}

// Where an operation writes: a file, or standard output as the work goes.
struct CommandOutput
{
    explicit CommandOutput(const fs::path& target)
    {
        if (const std::optional<int> fd = outputDescriptorOf(target.string())) {
            std::cout.flush();
            stream.emplace(*fd);
            output.stream = &*stream;
        } else {
            output.path = target;
        }
    }
    CommandOutput(const CommandOutput&) = delete;
    CommandOutput& operator=(const CommandOutput&) = delete;

    std::optional<DescriptorSink> stream;
    OperationOutput output;
};

// The progress line follows the bytes of the input as they are worked through.
OperationHooks progressHooks(ProgressLine& line)
{
    OperationHooks hooks;
    hooks.bytes = [&line](std::uint64_t done, std::uint64_t total) {
        line.stream(done, total);
    };
    return hooks;
}

// Tells the outcome; on standard output, also what a reader of it already has: the bytes that
// went out before a damaged part, or before the reader went away.
int reportCommand(const OperationResult& result, const fs::path& input, bool decrypting,
                  OutcomeSubject subject, const CommandOutput& out, const Options& options)
{
    if (out.stream && result.outcome == Outcome::WriteFailed) {
        return fail(kReadWriteFailure, "标准输出被截断：写出 " + std::to_string(result.streamed) +
                                           " 字节后无法再写入（" +
                                           writeErrorCause(result.write.error) + "）。");
    }
    if (out.stream && result.streamed > 0 && result.outcome != Outcome::Done) {
        std::string cause = result.outcome == Outcome::ReadFailed
                                ? readFailureText(result.read, readPurpose(decrypting))
                                : outcomeText(result.outcome, subject);
        // Standard output did receive bytes: the texts' "nothing was written" is not true here.
        constexpr std::string_view kNothingWritten = "没有写入任何文件。";
        if (const auto at = cause.find(kNothingWritten); at != std::string::npos)
            cause.erase(at, kNothingWritten.size());
        return fail(result.outcome == Outcome::ReadFailed ? kReadWriteFailure : kNotEncrypted,
                    "输出不完整：标准输出只有前 " + std::to_string(result.streamed) +
                        " 字节是完整的，其后停止：" + cause);
    }
    return reportOutcome(result, input, decrypting, subject, options);
}

// With a password, a file of the file tab; without one, a mail file for the public key.
int encryptWith(const std::string& inputName, const fs::path& target, const SecretBytes* password,
                int layers, ByteView publicKey, const Options& options)
{
    OperationInput input = operationInput(inputName);
    const fs::path shownInput = input.path;
    ProgressLine progress(showProgress(options));
    const OperationHooks hooks = progressHooks(progress);
    const CommandOutput out(target);
    BlockCipher cipher;
    const OperationResult result =
        password ? encryptFrameAFile(std::move(input), out.output, *password, layers, cipher, hooks)
                 : encryptMailFile(std::move(input), out.output, publicKey, cipher, hooks);
    progress.finish();
    return reportCommand(result, shownInput, false,
                         password ? OutcomeSubject::File : OutcomeSubject::Mail, out, options);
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

// Whether the command may write to target; kDone when it may, else the exit status after the
// reason was told. Encrypted bytes on a terminal are noise that can drive it, as any binary.
int checkTarget(const fs::path& target, bool encrypted, const Options& options)
{
    const std::optional<int> fd = outputDescriptorOf(target.string());
    if (!fd)
        return outputAllowed(target, options) ? kDone : kUsage;
    if (const int code = checkOutputDescriptor(*fd); code != kDone)
        return code;
    if (encrypted && !options.force && ::isatty(*fd) == 1)
        return fail(kUsage, "加密后的数据不写到终端：请用 -o FILE 写入文件，或把输出接到管道"
                            "（用 --force 仍写到终端）。");
    return kDone;
}

} // namespace

int encryptCommand(const std::string& input, const std::string& output, const Options& options)
{
    const fs::path target = encryptedName(input, output);
    if (const int code = checkTarget(target, true, options); code != kDone)
        return code;
    // A missing file is told before the password is asked for twice.
    if (!isStandardStream(input) && !fileSize(input))
        return readFailure(ReadStatus::Missing, input, false);
    const std::optional<SecretBytes> password =
        askNewPassword(options, kFilePasswordRule, ProtectedKind::FileTab);
    if (!password)
        return kUsage;
    return encryptWith(input, target, &*password, 1, {}, options);
}

int mailEncryptCommand(const std::string& input, const std::string& keyFile,
                       const std::string& output, const Options& options)
{
    const fs::path target = encryptedName(input, output);
    if (const int code = checkTarget(target, true, options); code != kDone)
        return code;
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
    if (const int code = checkTarget(*target, false, options); code != kDone)
        return code;
    OperationInput operationIn = operationInput(input);
    const fs::path shownInput = operationIn.path;
    const PasswordRule rule = mail ? kMailDecryptPasswordRule : kFileDecryptPasswordRule;
    // A stream cannot be looked at before the password is read: the password may come from the
    // same standard input, ahead of the data.
    std::optional<SecretBytes> early;
    if (operationIn.fd >= 0) {
        early = askPassword(options, rule, false);
        if (!early)
            return kUsage;
    }
    ProgressLine progress(showProgress(options));
    OperationHooks hooks = progressHooks(progress);
    hooks.password = [&options, &early, rule]() -> std::optional<SecretBytes> {
        if (early)
            return std::exchange(early, std::nullopt);
        return askPassword(options, rule, false);
    };
    const CommandOutput out(*target);
    BlockCipher cipher;
    const OperationResult result =
        decryptFrameAFile(std::move(operationIn), out.output, cipher, hooks);
    progress.finish();
    return reportCommand(result, shownInput, true,
                         mail ? OutcomeSubject::Mail : OutcomeSubject::File, out, options);
}

} // namespace corvane::cli
