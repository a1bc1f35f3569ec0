// corvane-cli: the formats of corvane and vanfold from a terminal or a script, on the same core.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <CLI/CLI.hpp>

#include "batch/batch_crypt.h"
#include "batch/batch_summary.h"
#include "batch/default_password.h"
#include "cipher/block_cipher.h"
#include "cli/cli_terminal.h"
#include "common/file_io.h"
#include "common/gbk.h"
#include "common/password_rules.h"
#include "filecrypt/encrypted_frame.h"
#include "filecrypt/file_image.h"
#include "filecrypt/file_kinds.h"
#include "folder/folder_crypt.h"
#include "folder/folder_listing.h"
#include "folder/folder_summary.h"
#include "mailkeys/mail_image.h"
#include "mailkeys/text_codecs.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;

// The outcome of a command, also its exit status.
enum ExitCode : int {
    kDone = 0,
    kUsage = 1,
    kWrongPassword = 2,
    kNotEncrypted = 3,
    kReadWriteFailure = 4,
    kFilesSkipped = 5,
};

constexpr const char* kExitCodeHelp = R"(退出码:
  0  完成
  1  用法错误（参数、密码规则、公钥错误、输出已存在而没有 --force）
  2  密码错误
  3  不是本程序加密的文件、不是这一类加密文件、已是加密文件或文件已损坏（没有写入任何文件）
  4  读取或写入失败（文件或文件夹不存在、不是普通文件、过大、磁盘已满）
  5  文件夹或批量处理跳过了部分文件（原因见汇总）

密码从终端输入（不回显，加密时输入两次），或用 --password-file FILE / --password-fd N
读取第一行；从不从命令行参数或环境变量读取。)";

constexpr const char* kDefaultSuffix = ".cvd";

struct Options
{
    PasswordSource password;
    bool quiet = false;
    bool force = false;
};

int fail(int code, const std::string& message)
{
    std::cerr << "corvane-cli: " << message << '\n';
    return code;
}

std::string shown(const fs::path& path)
{
    return path.string();
}

bool showProgress(const Options& options)
{
    return !options.quiet && stderrIsTerminal();
}

std::string passwordRuleText(PasswordCheck check, PasswordRule rule)
{
    switch (check) {
    case PasswordCheck::Ok:
        break;
    case PasswordCheck::Empty:
        return "密码不能为空！";
    case PasswordCheck::NotGbk:
        return "密码含有无法识别的字符,请重新输入!";
    case PasswordCheck::HasZero:
        return "密码不能含有零字节。";
    case PasswordCheck::TooShort:
        return "密码不能小于" + std::to_string(rule.shortestBytes) + "位（字节，一个汉字算两位）。";
    case PasswordCheck::TooLong:
        return "密码不能多于" + std::to_string(rule.longestCharacters) + "个字符。";
    }
    return {};
}

// The GBK bytes of a password from the chosen source, checked against the rule; nullopt
// after telling why (the exit status is then kUsage).
std::optional<ByteSet> askPassword(const Options& options, PasswordRule rule, bool confirm,
                                   std::string_view prompt = "密码：")
{
    const PasswordRead read = readPassword(options.password, prompt, confirm);
    if (!read.password) {
        fail(kUsage, read.error);
        return std::nullopt;
    }
    CheckedPassword checked = checkPassword(read.password->view(), rule);
    if (checked.status != PasswordCheck::Ok) {
        fail(kUsage, passwordRuleText(checked.status, rule));
        return std::nullopt;
    }
    return std::move(checked.bytes);
}

// Wipes a password when the command ends.
struct WipeOnExit
{
    ByteSet& bytes;
    ~WipeOnExit() { wipe(bytes); }
};

bool pathExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

int readFailure(ReadStatus status, const fs::path& path, bool decrypting)
{
    switch (status) {
    case ReadStatus::Missing:
        return fail(kReadWriteFailure, "文件不存在：" + shown(path));
    case ReadStatus::NotRegularFile:
        return fail(kReadWriteFailure, "不是普通文件，无法读取：" + shown(path));
    case ReadStatus::TooLarge:
        return fail(kReadWriteFailure,
                    decrypting
                        ? "文件大于本程序能加密的大小，不是本程序所加密的文件：" + shown(path)
                        : "文件大于100M，无法进行高强度加密：" + shown(path));
    case ReadStatus::Unreadable:
    case ReadStatus::Ok:
        break;
    }
    return fail(kReadWriteFailure, "文件无法读取：" + shown(path));
}

// Why a write failed, in the words of the rest of the program; the system's own text (in
// English) for what a person meets rarely.
std::string writeErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EFBIG:
        return "文件超过了允许的大小";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "只读的文件系统";
    case EIO:
        return "磁盘读写错误";
    default:
        return std::strerror(error);
    }
}

int writeResult(ByteView bytes, const fs::path& target, const Options& options,
                const char* doneText)
{
    const ByteView parts[] = {bytes};
    const WriteResult written = writeFileAtomically(target, parts, SymlinkPolicy::WriteThrough);
    if (written.status == WriteStatus::TargetNotRegular)
        return fail(kReadWriteFailure, "输出位置不是普通文件，没有写入：" + shown(target));
    if (written.status != WriteStatus::Ok) {
        return fail(kReadWriteFailure, "写入失败（" + writeErrorText(written.error) +
                                           "），原有文件没有改动：" + shown(target));
    }
    if (!options.quiet)
        std::cerr << doneText << shown(target) << '\n';
    return kDone;
}

// Refuses an existing output unless --force was given.
bool outputAllowed(const fs::path& output, const Options& options)
{
    if (options.force || !pathExists(output))
        return true;
    fail(kUsage, "输出文件已存在：" + shown(output) + "（用 --force 覆盖）");
    return false;
}

// ---- file and mail tab files ----------------------------------------------------------------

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
    return writeResult(image, output, options, "已加密：");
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
    return writeResult(plain.content, output, options, "已解密：");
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

// ---- folder and batch runs ------------------------------------------------------------------

// Names of the listing that already stand in the output folder (which a run would replace).
std::size_t namesTaken(const std::vector<fs::path>& names, const fs::path& output)
{
    std::size_t taken = 0;
    for (const fs::path& name : names)
        taken += pathExists(output / name) ? 1 : 0;
    return taken;
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

int folderRun(FolderDirection direction, const fs::path& input, const std::string& out, bool fast,
              const Options& options)
{
    const FolderMode mode = fast ? FolderMode::Fast : FolderMode::Standard;
    if (fast && !out.empty())
        return fail(kUsage, "急速模式在原文件上加密和解密，不用 --out。");
    if (!fast && out.empty())
        return fail(kUsage, "标准模式需要输出文件夹：--out DIR（可以与输入文件夹相同）。");
    const fs::path output = fast ? fs::path() : fs::path(out);
    const FolderListing listing = listFolderFiles(input);
    if (listing.status != ListingStatus::Ok)
        return fail(kReadWriteFailure, "输入文件夹不存在或无法读取：" + shown(input));
    if (!fast && !isFolder(output))
        return fail(kReadWriteFailure, "输出文件夹不存在：" + shown(output));
    if (!fast && !options.force) {
        if (const std::size_t taken = namesTaken(listing.names, output); taken > 0) {
            return fail(kUsage, "输出文件夹中已有" + std::to_string(taken) +
                                    "个同名文件，会被替换（用 --force 继续）。");
        }
    }
    std::optional<ByteSet> password =
        askPassword(options, kFolderPasswordRule, direction == FolderDirection::Encrypt);
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};

    ProgressLine progress(showProgress(options));
    std::size_t total = 0;
    std::size_t finished = 0;
    FolderRunObserver observer;
    observer.listed = [&](std::size_t count) {
        total = count;
    };
    observer.fileStarted = [&](std::size_t, const fs::path& name) {
        progress.files(finished, total, name.string());
    };
    observer.fileFinished = [&](const fs::path& name, FileOutcome outcome) {
        ++finished;
        progress.files(finished, total, name.string());
        if (outcome != FileOutcome::Done && !options.quiet) {
            progress.finish();
            std::cerr << "跳过 " << name.string() << "：" << fileOutcomeText(outcome, direction)
                      << '\n';
        }
    };
    const FolderRunResult result =
        runFolderJob(FolderJob{direction, mode, input, output, *password}, observer);
    progress.finish();
    switch (result.status) {
    case RunStatus::Ran:
        break;
    case RunStatus::InputNotFolder:
    case RunStatus::InputUnreadable:
        return fail(kReadWriteFailure, "输入文件夹不存在或无法读取：" + shown(input));
    case RunStatus::OutputNotFolder:
        return fail(kReadWriteFailure, "输出文件夹不存在：" + shown(output));
    }
    std::cout << folderSummaryText(direction, result.tally) << std::endl;
    return result.tally.skipped() > 0 ? kFilesSkipped : kDone;
}

class BatchProgress final : public BatchObserver
{
public:
    explicit BatchProgress(ProgressLine& line)
        : m_line(line)
    {
    }
    void filesListed(std::size_t count) override { m_total = count; }
    void fileStarted(const fs::path& name) override
    {
        m_line.files(m_done, m_total, name.string());
    }
    void progressChanged(int) override {}
    void fileFinished(const fs::path*) override { m_line.files(++m_done, m_total, {}); }

private:
    ProgressLine& m_line;
    std::size_t m_total = 0;
    std::size_t m_done = 0;
};

int batchRun(bool encrypting, const fs::path& input, const fs::path& output, bool useDefault,
             const Options& options)
{
    const FolderListing listing = listFolderFiles(input);
    if (listing.status != ListingStatus::Ok)
        return fail(kReadWriteFailure, "输入文件夹不存在或无法读取：" + shown(input));
    if (!isFolder(output))
        return fail(kReadWriteFailure, "输出文件夹不存在：" + shown(output));
    std::error_code error;
    if (fs::equivalent(input, output, error))
        return fail(kUsage, "输入和输出文件夹不能相同。");
    if (!options.force) {
        if (const std::size_t taken = namesTaken(listing.names, output); taken > 0) {
            return fail(kUsage, "输出文件夹中已有" + std::to_string(taken) +
                                    "个同名文件，会被替换（用 --force 继续）。");
        }
    }
    std::optional<ByteSet> password;
    if (useDefault) {
        const fs::path file = defaultPasswordFile(fs::current_path(error));
        std::optional<ByteSet> stored = loadDefaultPassword(file);
        if (!stored)
            return fail(kReadWriteFailure, "默认密码文件无法读取：" + shown(file));
        std::optional<std::string> text = gbkToUtf8(*stored);
        wipe(*stored);
        if (!text || text->empty())
            return fail(kUsage, "当前文件夹中没有默认密码（DA.qpwdx），请先在 vanfold 中设置。");
        const SecretText typed(std::move(*text));
        CheckedPassword checked = checkPassword(typed.view(), kBatchPasswordRule);
        if (checked.status != PasswordCheck::Ok)
            return fail(kUsage,
                        "默认密码：" + passwordRuleText(checked.status, kBatchPasswordRule));
        password = std::move(checked.bytes);
    } else {
        password = askPassword(options, kBatchPasswordRule, encrypting);
        if (!password)
            return kUsage;
    }
    const WipeOnExit wiper{*password};

    ProgressLine line(showProgress(options));
    BatchProgress observer(line);
    const BatchSummary summary =
        encrypting ? encryptBatch(BatchFolders{input, output}, *password, observer)
                   : decryptBatch(BatchFolders{output, input}, *password, observer);
    line.finish();
    std::cout << batchSummaryText(summary, encrypting) << std::endl;
    if (summary.listing != ListingStatus::Ok)
        return kReadWriteFailure;
    return summary.skippedTotal() > 0 ? kFilesSkipped : kDone;
}

// ---- keys and inspection --------------------------------------------------------------------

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

int inspect(const fs::path& input, bool withPassword, const Options& options)
{
    // Only the first bytes matter, and the size of the file they come from.
    const OpenedFile file = openRegularFile(input, FollowSymlink::Yes);
    const FileContent start = readFileHead(file, kInspectionBytes);
    if (start.status != ReadStatus::Ok)
        return readFailure(start.status, input, true);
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
    std::cout.flush();
    if (!ours)
        return kNotEncrypted;
    if (!withPassword)
        return kDone;
    std::optional<ByteSet> password = askPassword(options, PasswordRule{1, 1024}, false);
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    const bool matches = inspectedPasswordMatches(start.bytes, found.kind, *password);
    std::cout << "密码：" << (matches ? "正确" : "错误") << std::endl;
    return matches ? kDone : kWrongPassword;
}

int keygen(const Options& options)
{
    std::optional<ByteSet> password =
        askPassword(options, kPrivatePasswordRule, true, "私钥密码（5到22位）：");
    if (!password)
        return kUsage;
    const WipeOnExit wiper{*password};
    const ByteSet key = derivePublicKey(*password);
    std::cout << asText(key) << std::endl;
    return kDone;
}

int run(int argc, char** argv)
{
    CLI::App app{"corvane-cli：用密码加密和解密文件，与 corvane 和 vanfold 的文件格式相同。",
                 "corvane-cli"};
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);
    app.require_subcommand(1);
    app.fallthrough();

    Options options;
    app.add_option("--password-file", options.password.file, "从文件的第一行读取密码")
        ->check(CLI::ExistingFile);
    app.add_option("--password-fd", options.password.fd, "从已打开的文件描述符 N 读取一行密码")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("-q,--quiet", options.quiet, "不显示进度和完成信息");
    app.add_flag("-f,--force", options.force, "覆盖已存在的输出");

    std::string input;
    std::string output;
    std::string keyFile;
    std::string outFolder;
    std::string secondFolder;
    bool fast = false;
    bool useDefault = false;
    bool checkPasswordToo = false;

    auto* encrypt =
        app.add_subcommand("encrypt", "用密码加密一个文件（文件加密）；默认输出 FILE.cvd");
    encrypt->add_option("FILE", input, "要加密的文件")->required();
    encrypt->add_option("-o,--output", output, "输出文件");

    auto* decrypt =
        app.add_subcommand("decrypt", "解密文件加密或邮件加密的文件；默认输出去掉 .cvd 的名字");
    decrypt->add_option("FILE", input, "加密文件")->required();
    decrypt->add_option("-o,--output", output, "输出文件");

    auto* keygenCommand = app.add_subcommand("keygen", "由私钥密码生成公钥，写到标准输出");

    auto* mailEncrypt =
        app.add_subcommand("mail-encrypt", "用对方的公钥加密一个文件；默认输出 FILE.cvd");
    mailEncrypt->add_option("FILE", input, "要加密的文件")->required();
    mailEncrypt->add_option("-k,--key", keyFile, "公钥文件，- 为标准输入")->required();
    mailEncrypt->add_option("-o,--output", output, "输出文件");

    auto* mailDecrypt = app.add_subcommand("mail-decrypt", "用私钥密码解密邮件加密的文件");
    mailDecrypt->add_option("FILE", input, "加密文件")->required();
    mailDecrypt->add_option("-o,--output", output, "输出文件");

    auto* folder = app.add_subcommand("folder", "加密或解密文件夹中的每个文件（文件夹加密）");
    folder->require_subcommand(1);
    auto* folderEncrypt = folder->add_subcommand("encrypt", "加密文件夹");
    auto* folderDecrypt = folder->add_subcommand("decrypt", "解密文件夹");
    for (CLI::App* command : {folderEncrypt, folderDecrypt}) {
        command->add_option("DIR", input, "输入文件夹")->required();
        command->add_option("--out", outFolder, "输出文件夹（标准模式；可以与输入相同）");
        command->add_flag("--fast", fast, "急速模式：在原文件上只加密前5个字节");
    }

    auto* batch = app.add_subcommand("batch", "vanfold 的批量加密和解密");
    batch->require_subcommand(1);
    auto* batchEncrypt = batch->add_subcommand("encrypt", "把 IN_DIR 的文件加密到 OUT_DIR");
    auto* batchDecrypt = batch->add_subcommand("decrypt", "把 IN_DIR 的加密文件解密到 OUT_DIR");
    for (CLI::App* command : {batchEncrypt, batchDecrypt}) {
        command->add_option("IN_DIR", input, "输入文件夹")->required();
        command->add_option("OUT_DIR", secondFolder, "输出文件夹")->required();
        command->add_flag("--default-password", useDefault, "使用当前文件夹 DA.qpwdx 中的默认密码");
    }

    auto* inspectCommand =
        app.add_subcommand("inspect", "显示文件的类型、加密层和大小，不写入任何文件");
    inspectCommand->add_option("FILE", input, "要查看的文件")->required();
    inspectCommand->add_flag("--check-password", checkPasswordToo, "再读一个密码，检查它是否正确");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? kDone : kUsage;
    }
    if (!options.password.file.empty() && options.password.fd >= 0)
        return fail(kUsage, "--password-file 与 --password-fd 只能用一个。");

    if (*encrypt || *mailEncrypt) {
        const fs::path target = encryptedName(input, output);
        if (!outputAllowed(target, options))
            return kUsage;
        if (*mailEncrypt) {
            const std::optional<ByteSet> key = readKeyText(keyFile);
            if (!key)
                return fail(kReadWriteFailure, "无法读取公钥：" + keyFile);
            std::optional<ByteSet> password = passwordFromPublicKey(*key);
            if (!password)
                return fail(kUsage, "请使用正确的公钥，非正确的公钥加密后会造成，无法解密！");
            const WipeOnExit wiper{*password};
            return encryptFrameA(input, target, *password, kMailLayers, options);
        }
        if (!fileSize(input))
            return readFailure(ReadStatus::Missing, input, false);
        std::optional<ByteSet> password = askPassword(options, kFilePasswordRule, true);
        if (!password)
            return kUsage;
        const WipeOnExit wiper{*password};
        return encryptFrameA(input, target, *password, 1, options);
    }
    if (*decrypt || *mailDecrypt) {
        const std::optional<fs::path> target = decryptedName(input, output);
        if (!target)
            return fail(kUsage, "文件名不以 .cvd 结尾：请用 -o 指定输出文件。");
        return decryptFrameA(input, *target,
                             *decrypt ? kFileDecryptPasswordRule : kMailDecryptPasswordRule,
                             options);
    }
    if (*keygenCommand)
        return keygen(options);
    if (*folderEncrypt || *folderDecrypt) {
        return folderRun(*folderEncrypt ? FolderDirection::Encrypt : FolderDirection::Decrypt,
                         input, outFolder, fast, options);
    }
    if (*batchEncrypt || *batchDecrypt)
        return batchRun(bool(*batchEncrypt), input, secondFolder, useDefault, options);
    if (*inspectCommand)
        return inspect(input, checkPasswordToo, options);
    return kUsage;
}

} // namespace
} // namespace corvane::cli

int main(int argc, char** argv)
{
    try {
        return corvane::cli::run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "corvane-cli: 内存不足，没有写入任何文件。\n";
        return corvane::cli::kReadWriteFailure;
    }
}
