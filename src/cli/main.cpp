// corvane-cli: the formats of corvane and vanfold from a terminal or a script, on the same core.

#include <iostream>
#include <new>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/cli_common.h"
#include "cli/commands.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace corvane::cli {
namespace {

int run(int argc, char** argv)
{
    installSignalHandlers();
    CLI::App app{"corvane-cli：用密码加密和解密文件，与 corvane 和 vanfold 的文件格式相同。",
                 "corvane-cli"};
    app.footer(kExitCodeHelp);
    app.set_version_flag("--version", std::string("corvane-cli ") + CORVANE_VERSION);
    app.require_subcommand(1);
    app.fallthrough();

    Options options;
    app.add_option("--password-file", options.password.file, "从文件的第一行读取密码");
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
        command->add_option("-o,--output", outFolder, "输出文件夹（标准模式；可以与输入相同）");
        command->add_option("--out", outFolder)->group(""); // the earlier spelling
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

    if (*encrypt)
        return encryptCommand(input, output, options);
    if (*mailEncrypt)
        return mailEncryptCommand(input, keyFile, output, options);
    if (*decrypt || *mailDecrypt)
        return decryptCommand(input, output, bool(*mailDecrypt), options);
    if (*keygenCommand)
        return cli::keygenCommand(options);
    if (*folderEncrypt || *folderDecrypt)
        return folderCommand(bool(*folderEncrypt), input, outFolder, fast, options);
    if (*batchEncrypt || *batchDecrypt)
        return batchCommand(bool(*batchEncrypt), input, secondFolder, useDefault, options);
    if (*inspectCommand)
        return cli::inspectCommand(input, checkPasswordToo, options);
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
