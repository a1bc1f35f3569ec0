// corvane-cli: the formats of corvane and vanfold from a terminal or a script, on the same core.

#include <csignal>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "cli/parser_texts.h"
#include "common/atomic_write.h"
#include "common/byte_stream.h"
#include "common/memory_use.h"
#include "common/outcome.h"
#include "common/write_result.h"

#ifndef CORVANE_VERSION
// The fallback when the build defines no version. It is printed by --version.
#define CORVANE_VERSION "0"
#endif

namespace corvane::cli {
namespace {

// Builds the CLI11 parser, parses, checks the combinations the parser cannot, and runs the one
// command chosen.
int run(int argc, char** argv)
{
    // Installed first, before any prompt can turn echo off or any write can leave temporary files.
    installSignalHandlers();
    CLI::App app{"corvane-cli：用密码加密和解密文件，与 corvane 和 vanfold 的文件格式相同。",
                 "corvane-cli"};
    // Kept as a shared pointer so the per-command option lists can be set on it after the commands
    // exist.
    const auto formatter = std::make_shared<ChineseFormatter>();
    app.formatter(formatter);
    app.failure_message(failureMessage);
    app.option_defaults()->group("选项");
    app.set_help_flag("-h,--help", "显示帮助并退出");
    app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION,
                         "显示版本并退出");
    // Exactly one command is required. fallthrough lets a command's own parse pass program-wide
    // options up, so they may come after the command name.
    app.require_subcommand(1);
    app.fallthrough();

    Options options;
    // Both password options may be parsed together; using both is refused only after parsing.
    CLI::Option* passwordFile =
        app.add_option("--password-file", options.password.file,
                       "从文件的第一行读取密码（也可以是管道，如 <(pass show x)）")
            ->type_name("FILE");
    CLI::Option* passwordFd =
        app.add_option("--password-fd", options.password.fd, "从已打开的文件描述符 N 读取一行密码")
            ->type_name("N")
            ->check(descriptorNumber());
    CLI::Option* quiet = app.add_flag("-q,--quiet", options.quiet, "不显示进度和完成信息");
    CLI::Option* force = app.add_flag("-f,--force", options.force, "覆盖已存在的输出");

    // Every command writes into these same variables, which is sound because only one command is
    // parsed and run.
    std::string input;
    std::string output;
    std::string keyFile;
    std::string outFolder;
    std::string secondFolder;
    bool fast = false;
    bool useDefault = false;
    bool checkPasswordToo = false;

    constexpr const char* kStreams = "FILE 为 - 时读标准输入，-o - 写到标准输出；输入分段处理，"
                                     "文件或管道都不限大小，只占用固定的内存。";
    // Puts each command under the command heading and its help flag under the options heading.
    const auto command = [&](CLI::App& parent, const char* name, const char* description) {
        CLI::App* added = parent.add_subcommand(name, description);
        added->group("命令");
        added->get_help_ptr()->group("选项");
        return added;
    };

    CLI::App* encrypt =
        command(app, "encrypt", "用密码加密一个文件（文件加密）；默认输出 FILE.cvd");
    // An empty type name keeps a type text out of the help line.
    encrypt->add_option("FILE", input, "要加密的文件，- 为标准输入")->type_name("")->required();
    encrypt->add_option("-o,--output", output, "输出文件，- 为标准输出")->type_name("OUT");
    encrypt->footer(kStreams);

    CLI::App* decrypt =
        command(app, "decrypt", "解密文件加密或邮件加密的文件；默认输出去掉 .cvd 的名字");
    decrypt->add_option("FILE", input, "加密文件，- 为标准输入")->type_name("")->required();
    decrypt->add_option("-o,--output", output, "输出文件，- 为标准输出")->type_name("OUT");
    decrypt->footer(kStreams);

    // This local shadows the keygenCommand function, which is why the calls below name
    // cli::keygenCommand.
    CLI::App* keygenCommand = command(app, "keygen", "由私钥密码生成公钥，写到标准输出");
    keygenCommand->add_option("-o,--output", output, "把公钥写到文件，而不是标准输出")
        ->type_name("OUT");

    CLI::App* mailEncrypt =
        command(app, "mail-encrypt", "用对方的公钥加密一个文件；默认输出 FILE.cvd");
    mailEncrypt->add_option("FILE", input, "要加密的文件，- 为标准输入")->type_name("")->required();
    mailEncrypt->add_option("-k,--key", keyFile, "公钥文件，- 为标准输入")
        ->type_name("KEYFILE")
        ->required();
    mailEncrypt->add_option("-o,--output", output, "输出文件，- 为标准输出")->type_name("OUT");
    mailEncrypt->footer(kStreams);

    CLI::App* mailDecrypt = command(app, "mail-decrypt", "用私钥密码解密邮件加密的文件");
    mailDecrypt->add_option("FILE", input, "加密文件，- 为标准输入")->type_name("")->required();
    mailDecrypt->add_option("-o,--output", output, "输出文件，- 为标准输出")->type_name("OUT");
    mailDecrypt->footer(kStreams);

    CLI::App* folder = command(app, "folder", "加密或解密文件夹中的每个文件（文件夹加密）");
    folder->require_subcommand(1);
    CLI::App* folderEncrypt = command(*folder, "encrypt", "加密文件夹");
    CLI::App* folderDecrypt = command(*folder, "decrypt", "解密文件夹");
    // Both directions write into the same input, outFolder and fast variables.
    for (CLI::App* direction : {folderEncrypt, folderDecrypt}) {
        direction->add_option("DIR", input, "输入文件夹")->type_name("")->required();
        direction
            ->add_option("-o,--output", outFolder,
                         "输出文件夹（标准模式；可以与输入相同，不存在时新建）")
            ->type_name("DIR");
        // An empty group keeps the alias out of the help while it still fills outFolder.
        direction->add_option("--out", outFolder)->group(""); // the earlier spelling
        direction->add_flag("--fast", fast,
                            direction == folderEncrypt
                                ? "急速模式：在原文件上只加密前5个字节"
                                : "急速模式：在原文件上解密急速模式加密的文件（前5个字节）");
    }

    CLI::App* batch = command(app, "batch", "vanfold 的批量加密和解密");
    batch->require_subcommand(1);
    CLI::App* batchEncrypt = command(*batch, "encrypt", "把 IN_DIR 的文件加密到 -o 的文件夹");
    CLI::App* batchDecrypt = command(*batch, "decrypt", "把 IN_DIR 的加密文件解密到 -o 的文件夹");
    for (CLI::App* direction : {batchEncrypt, batchDecrypt}) {
        direction->add_option("IN_DIR", input, "输入文件夹")->type_name("")->required();
        direction
            ->add_option("-o,--output", secondFolder, "输出文件夹（不能与输入相同，不存在时新建）")
            ->type_name("DIR");
        // The positional OUT_DIR fills the same variable as -o. Neither is required by the parser,
        // so a missing output is checked after parsing.
        direction->add_option("OUT_DIR", secondFolder)->group(""); // the earlier spelling
        direction->add_flag("--default-password", useDefault,
                            "使用当前文件夹 DA.qpwdx 中的默认密码");
    }

    CLI::App* inspectCommand =
        command(app, "inspect", "显示文件的类型、加密层和大小，不写入任何文件");
    inspectCommand->add_option("FILE", input, "要查看的文件")->type_name("")->required();
    inspectCommand->add_flag("--check-password", checkPasswordToo, "再读一个密码，检查它是否正确");

    // Each command's help lists the options of the whole program that it takes.
    const std::vector<const CLI::Option*> passwordOptions{passwordFile, passwordFd};
    // The help of each command lists only the program-wide options it takes: mail-encrypt lists no
    // password options, keygen lists no --quiet, and inspect lists only the password options.
    const std::vector<const CLI::Option*> all{passwordFile, passwordFd, quiet, force};
    for (const CLI::App* taking :
         {encrypt, decrypt, mailDecrypt, folderEncrypt, folderDecrypt, batchEncrypt, batchDecrypt})
        formatter->setGlobalOptions(taking, all);
    formatter->setGlobalOptions(keygenCommand, {passwordFile, passwordFd, force});
    formatter->setGlobalOptions(mailEncrypt, {quiet, force});
    formatter->setGlobalOptions(inspectCommand, passwordOptions);
    // Set last: a command takes its parent's footer when it is made.
    app.footer(exitCodeHelp());

    // Each command's password limits, from the one table the windows use too.
    const auto addPasswordRule = [](CLI::App* command, PasswordRule rule) {
        // Adds the password rule after any footer already set, on a new line when there is one.
        const std::string footer = command->get_footer();
        command->footer((footer.empty() ? "" : footer + "\n") + "密码：" + passwordRuleText(rule) +
                        "。");
    };
    addPasswordRule(encrypt, kFilePasswordRule);
    addPasswordRule(decrypt, kFileDecryptPasswordRule);
    addPasswordRule(keygenCommand, kPrivatePasswordRule);
    addPasswordRule(mailDecrypt, kMailDecryptPasswordRule);
    for (CLI::App* command : {folderEncrypt, folderDecrypt})
        addPasswordRule(command, kFolderPasswordRule);
    for (CLI::App* command : {batchEncrypt, batchDecrypt})
        addPasswordRule(command, kBatchPasswordRule);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // app.exit prints the help, the version or the error. Code 0 means help or version, which
        // exit as kDone; anything else exits as kUsage.
        const int code = app.exit(error);
        return code == 0 ? kDone : kUsage;
    }
    if (!options.password.file.empty() && options.password.fd >= 0)
        return fail(kUsage, "--password-file 与 --password-fd 只能用一个。");
    // The batch output may come from either -o or OUT_DIR, so it is checked here and not by the
    // parser.
    if ((*batchEncrypt || *batchDecrypt) && secondFolder.empty())
        return fail(kUsage, "缺少输出文件夹：-o DIR");

    if (*encrypt)
        return encryptCommand(input, output, options);
    if (*mailEncrypt)
        return mailEncryptCommand(input, keyFile, output, options);
    // decrypt and mail-decrypt share one body; the mail flag chooses the password rule and the
    // subject of the messages.
    if (*decrypt || *mailDecrypt)
        return decryptCommand(input, output, bool(*mailDecrypt), options);
    if (*keygenCommand) {
        // No -o means standard output. Otherwise outputDescriptorOf either names a descriptor or
        // gives nullopt for a path.
        const std::optional<int> descriptor =
            output.empty() ? std::optional<int>(STDOUT_FILENO) : outputDescriptorOf(output);
        // Only standard output is written to directly. Any other descriptor or file gets the key
        // captured in memory first.
        if (descriptor == STDOUT_FILENO)
            return cli::keygenCommand(options);
        // The key as it would go to standard output, written to the file instead.
        if (descriptor) {
            // A descriptor is checked with checkOutputDescriptor and a file path with
            // outputAllowed, both before the password is asked for.
            if (const int code = checkOutputDescriptor(*descriptor); code != kDone)
                return code;
        } else if (!outputAllowed(output, options)) {
            return kUsage;
        }
        std::ostringstream key;
        // Points std::cout at the string buffer so the key printed by keygenCommand is caught. It
        // must be set back before any other output or return.
        std::streambuf* const standardOutput = std::cout.rdbuf(key.rdbuf());
        const int code = cli::keygenCommand(options);
        std::cout.rdbuf(standardOutput);
        // A failed keygen leaves nothing written to the descriptor or file.
        if (code != kDone)
            return code;
        std::string text = key.str();
        if (descriptor) {
            // The key text is wiped right after the write, whether it succeeded or not.
            const int error = writeAll(*descriptor, asBytes(text));
            wipe(text);
            if (error != 0)
                return fail(kReadWriteFailure, "无法写入输出（" + writeErrorCause(error) + "）。");
            return kDone;
        }
        // The key can be turned back into the password it was made from: only its owner reads
        // it, as the key records.
        const ByteView parts[] = {asBytes(text)};
        // Taken before the write so the failure message can tell a new file from one that was
        // already there.
        const bool existed = pathExists(output);
        const WriteResult written =
            writeFileAtomically(output, parts, {.newFileMode = 0600, .modeRule = ModeRule::Always});
        // Wiped before the status is looked at, so every path out leaves no copy of the key in
        // text.
        wipe(text);
        if (written.status != WriteStatus::Ok)
            return fail(kReadWriteFailure,
                        writeFailureText(written, existed) + "：" + shown(fs::path(output)));
        // The confirmation goes to stderr and is left out under --quiet.
        if (!options.quiet)
            std::cerr << "公钥已写入：" << shown(fs::path(output)) << '\n';
        return kDone;
    }
    if (*folderEncrypt || *folderDecrypt)
        return folderCommand(bool(*folderEncrypt), input, outFolder, fast, options);
    if (*batchEncrypt || *batchDecrypt)
        return batchCommand(bool(*batchEncrypt), input, secondFolder, useDefault, options);
    if (*inspectCommand)
        return cli::inspectCommand(input, checkPasswordToo, options);
    // Reached only when no command flag matched.
    return kUsage;
}

} // namespace
} // namespace corvane::cli

// SIGPIPE is ignored before anything runs, and out-of-memory is turned into an exit status.
int main(int argc, char** argv)
{
    // A reader of standard output that goes away (| head) is told as a write that failed, with
    // what it received, instead of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    corvane::keepFreedMemoryForReuse();
    // A std::bad_alloc thrown anywhere in run ends with a message and kReadWriteFailure. Other
    // exceptions are not caught here.
    try {
        return corvane::cli::run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "corvane-cli: 内存不足，没有写入任何文件。\n";
        return corvane::kReadWriteFailure;
    }
}
