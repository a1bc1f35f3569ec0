// corvane-cli as a script uses it: the real program, passwords through a pipe, exit codes and
// the files on disk.

#include <sys/stat.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempFolder;
using test::writeBytes;
using ::testing::HasSubstr;
using ::testing::Not;

const fs::path kGolden = fs::path(CORVANE_TEST_DATA_DIR) / "golden";

using CliRun = test::ProgramRun;

std::string readText(const fs::path& path)
{
    const ByteSet bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

void writeText(const fs::path& path, std::string_view text)
{
    writeBytes(path, asBytes(text));
}

// Runs the program in folder with args; a password, when given, comes through descriptor 3.
CliRun runCli(const fs::path& folder, const std::vector<std::string>& args,
              const std::optional<std::string>& password = std::nullopt,
              const std::string& stdinText = {}, std::optional<rlim_t> fileSizeLimit = {})
{
    return test::runProgram(folder, {.args = args,
                                     .password = password,
                                     .stdinBytes = stdinText,
                                     .fileSizeLimit = fileSizeLimit});
}

std::vector<std::string> withFd(std::vector<std::string> args)
{
    args.insert(args.end(), {"--password-fd", "3"});
    return args;
}

// Every output of a private file stays private, in both directions and for both kinds.
TEST(Cli, FileAndMailFilesMakeTheRoundTrip)
{
    const TempFolder folder;
    const ByteSet content = test::patternBytes(70000, 1);
    writeBytes(folder / "report.bin", content);
    ASSERT_EQ(::chmod((folder / "report.bin").c_str(), 0600), 0);
    const auto permissionsOf = [&](const char* name) {
        struct stat info = {};
        EXPECT_EQ(::stat((folder / name).c_str(), &info), 0) << name;
        return info.st_mode & 0777;
    };

    ASSERT_EQ(runCli(folder.path(), withFd({"encrypt", "report.bin"}), "金钥abc\n").code, 0);
    EXPECT_NE(readBytes(folder / "report.bin.cvd"), content);
    fs::rename(folder / "report.bin", folder / "original.bin");
    const CliRun decrypted =
        runCli(folder.path(), withFd({"decrypt", "report.bin.cvd"}), "金钥abc\n");
    ASSERT_EQ(decrypted.code, 0) << decrypted.err;
    EXPECT_EQ(readBytes(folder / "report.bin"), content);
    EXPECT_EQ(permissionsOf("report.bin.cvd"), 0600U);
    EXPECT_EQ(permissionsOf("report.bin"), 0600U);

    // keygen -> mail-encrypt with the key from stdin -> mail-decrypt with the private password.
    const CliRun key = runCli(folder.path(), withFd({"keygen"}), "私钥pass\n");
    ASSERT_EQ(key.code, 0) << key.err;
    ASSERT_EQ(runCli(folder.path(), {"mail-encrypt", "original.bin", "--key", "-", "-o", "mail"},
                     std::nullopt, key.out)
                  .code,
              0);
    const CliRun mail =
        runCli(folder.path(), withFd({"mail-decrypt", "mail", "-o", "back"}), "私钥pass");
    ASSERT_EQ(mail.code, 0) << mail.err;
    EXPECT_EQ(readBytes(folder / "back"), content);
    EXPECT_EQ(permissionsOf("mail"), 0600U);
    EXPECT_EQ(permissionsOf("back"), 0600U);
    const CliRun inspected = runCli(folder.path(), {"inspect", "mail"});
    EXPECT_EQ(inspected.code, 0);
    EXPECT_THAT(inspected.out, HasSubstr("mail"));
}

TEST(Cli, FolderAndBatchRunsMakeTheRoundTrip)
{
    const TempFolder folder;
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "enc");
    fs::create_directories(folder / "out");
    const ByteSet first = test::patternBytes(3000, 2);
    const ByteSet second = test::patternBytes(4, 3); // shorter than the fast mode's head
    writeBytes(folder / "in" / "a.dat", first);
    writeBytes(folder / "in" / "b.dat", second);

    // Standard mode into another folder and back.
    CliRun run =
        runCli(folder.path(), withFd({"folder", "encrypt", "in", "--out", "enc"}), "pw-1\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "已加密2个文件。\n");
    run = runCli(folder.path(), withFd({"folder", "decrypt", "enc", "--out", "out"}), "pw-1\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readBytes(folder / "out" / "a.dat"), first);
    EXPECT_EQ(readBytes(folder / "out" / "b.dat"), second);

    // Fast mode in place.
    ASSERT_EQ(runCli(folder.path(), withFd({"folder", "encrypt", "--fast", "out"}), "pw-2").code,
              0);
    EXPECT_NE(readBytes(folder / "out" / "a.dat"), first);
    ASSERT_EQ(runCli(folder.path(), withFd({"folder", "decrypt", "--fast", "out"}), "pw-2").code,
              0);
    EXPECT_EQ(readBytes(folder / "out" / "a.dat"), first);
    EXPECT_EQ(readBytes(folder / "out" / "b.dat"), second);

    // Batch files, with the default password of the current folder, decrypted by typing it.
    fs::copy_file(kGolden / "DA.qpwdx", folder / "DA.qpwdx");
    fs::remove_all(folder / "enc");
    fs::create_directories(folder / "enc");
    fs::remove_all(folder / "out");
    fs::create_directories(folder / "out");
    run = runCli(folder.path(), {"batch", "encrypt", "in", "enc", "--default-password"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("已加密2个"));
    EXPECT_THAT(runCli(folder.path(), {"inspect", "enc/a.dat"}).out, HasSubstr("batch"));
    run = runCli(folder.path(), withFd({"batch", "decrypt", "enc", "out"}), "金库Key-2024\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readBytes(folder / "out" / "a.dat"), first);
    EXPECT_EQ(readBytes(folder / "out" / "b.dat"), second);
}

// A password for a new file that would be guessed within a day gets one warning line, in the
// windows' words for its kind of file; the file is made all the same. --quiet silences it, and
// decrypting never warns.
TEST(Cli, WeakPasswordsForNewFilesAreWarnedAbout)
{
    const TempFolder folder;
    fs::create_directories(folder / "in");
    writeBytes(folder / "in" / "a.dat", test::patternBytes(300, 4));
    writeBytes(folder / "plain.txt", test::patternBytes(300, 5));
    const std::string weak = "corvane-cli: 警告：密码强度：弱（";
    const struct
    {
        std::vector<std::string> args;
        std::string password;
        std::string warning; // the start of the one warning line on stderr; empty: no warning
        const char* output;  // made whatever the warning
    } cases[] = {
        {{"encrypt", "plain.txt"},
         "abc\n",
         "corvane-cli: 警告：密码强度：弱（不到 1 秒可猜出）",
         "plain.txt.cvd"},
        {{"encrypt", "plain.txt", "-o", "quiet.cvd", "--quiet"}, "abc\n", "", "quiet.cvd"},
        {{"encrypt", "plain.txt", "-o", "long.cvd"}, "kx9mQ2pL7vRt#w\n", "", "long.cvd"},
        // A name and a year in pinyin: weak even where a guess costs a password hash.
        {{"encrypt", "plain.txt", "-o", "name.cvd"}, "zhangwei1990\n", weak, "name.cvd"},
        {{"folder", "encrypt", "in", "--out", "std"}, "zhangwei1990\n", weak, "std/a.dat"},
        // Eight random characters: weak for a file-tab file, not where a guess costs a hash.
        {{"folder", "encrypt", "in", "--out", "std3"}, "kx9mQ2pL\n", "", "std3/a.dat"},
        {{"folder", "encrypt", "in", "--out", "std2"}, "abc\n", weak, "std2/a.dat"},
        {{"batch", "encrypt", "in", "batch"}, "abc\n", weak, "batch/a.dat"},
        {{"decrypt", "plain.txt.cvd", "-o", "back.txt"}, "abc\n", "", "back.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.password);
        if (c.args[0] == "folder")
            fs::create_directories(folder / c.args[4]);
        if (c.args[0] == "batch")
            fs::create_directories(folder / c.args[3]);
        const CliRun run = runCli(folder.path(), withFd(c.args), c.password);
        EXPECT_EQ(run.code, 0) << run.err;
        if (std::ranges::find(c.args, "--quiet") != c.args.end()) {
            EXPECT_EQ(run.err, ""); // no warning, no done line
        }
        // The warning stands on a line of its own, once.
        const std::size_t at = run.err.find("警告");
        if (c.warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << run.err;
        } else {
            const std::size_t lineAt = run.err.rfind('\n', at) + 1; // 0 without a line before
            EXPECT_EQ(run.err.compare(lineAt, c.warning.size(), c.warning), 0) << run.err;
            EXPECT_EQ(run.err.find("警告", at + 1), std::string::npos) << run.err;
            EXPECT_EQ(run.err.substr(0, run.err.find('\n', at)).ends_with("可猜出）"), true)
                << run.err;
        }
        EXPECT_TRUE(fs::exists(folder / c.output));
    }
}

// Every kind of file an earlier build wrote decrypts through the command line.
TEST(Cli, GoldenFilesOfEveryKindDecrypt)
{
    const TempFolder folder;
    CliRun run;
    for (const char* name : {"file_tab.cvd", "file_tab_v2.cvd"}) {
        run = runCli(folder.path(), withFd({"decrypt", (kGolden / name).string(), "-o", name}),
                     "金钥123\n");
        ASSERT_EQ(run.code, 0) << name << run.err;
        EXPECT_EQ(readText(folder / name), "Corvane golden file: 37 bytes, exact.");
    }
    for (const char* name : {"mail_image.bin", "mail_image_v2.bin"}) {
        run = runCli(folder.path(), withFd({"mail-decrypt", (kGolden / name).string(), "-o", name}),
                     "金鱼mail5\n");
        ASSERT_EQ(run.code, 0) << name << run.err;
        EXPECT_EQ(readBytes(folder / name), readBytes(kGolden / "mail_image.plain"));
    }

    // The committed public key encrypts for the same private password.
    writeText(folder / "note.txt", "for the key holder");
    ASSERT_EQ(runCli(folder.path(),
                     {"mail-encrypt", "note.txt", "--key", (kGolden / "public_key.txt").string()})
                  .code,
              0);
    run = runCli(folder.path(), withFd({"mail-decrypt", "note.txt.cvd", "-o", "note.back"}),
                 "金鱼mail5\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readText(folder / "note.back"), "for the key holder");

    const ByteSet folderPlain = readBytes(kGolden / "folder_plain.txt");
    fs::create_directories(folder / "standard");
    fs::create_directories(folder / "fast");
    fs::create_directories(folder / "plain");
    fs::copy_file(kGolden / "folder_standard.bin", folder / "standard" / "f");
    fs::copy_file(kGolden / "folder_fast.bin", folder / "fast" / "f");
    run = runCli(folder.path(), withFd({"folder", "decrypt", "standard", "--out", "plain"}),
                 "金鱼folder7\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readBytes(folder / "plain" / "f"), folderPlain);
    run = runCli(folder.path(), withFd({"folder", "decrypt", "--fast", "fast"}), "金鱼folder7\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readBytes(folder / "fast" / "f"), folderPlain);

    fs::create_directories(folder / "batch");
    fs::create_directories(folder / "batch-plain");
    fs::copy_file(kGolden / "batch.bin", folder / "batch" / "b");
    run = runCli(folder.path(), withFd({"batch", "decrypt", "batch", "batch-plain"}),
                 "golden-batch\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(readBytes(folder / "batch-plain" / "b"), readBytes(kGolden / "batch_plain.txt"));
}

struct Outcome
{
    const char* name;
    int code;
    const char* message;  // a piece of stderr, or of stdout for runs and inspection
    const char* password; // given through a pipe, or nullptr for none
    std::vector<std::string> args;
};

// Each way a command can end, with its exit code and message, in one folder prepared with a
// plain file, a file-tab file, a damaged copy of it and a fast-mode folder beside a file of
// another kind. No case changes the file-tab file, writes the output "x" that many of them
// name, or puts anything into the output folder "mixed-out".
TEST(Cli, OutcomesAndExitCodes)
{
    const TempFolder folder;
    writeText(folder / "plain.txt", "plain text");
    ASSERT_EQ(
        runCli(folder.path(), withFd({"encrypt", "plain.txt", "-o", "good.cvd"}), "right-pw\n")
            .code,
        0);
    ByteSet damaged = readBytes(folder / "good.cvd");
    damaged[damaged.size() - 3] ^= 0x40; // inside the envelope's tag
    writeBytes(folder / "damaged.cvd", damaged);
    fs::create_directories(folder / "mixed");
    fs::create_directories(folder / "mixed-out");
    writeText(folder / "mixed" / "one", "one");
    writeText(folder / "mixed" / "two", "two");
    ASSERT_EQ(
        runCli(folder.path(), withFd({"folder", "encrypt", "--fast", "mixed"}), "other-pw\n").code,
        0);
    fs::copy_file(folder / "good.cvd", folder / "mixed" / "three");
    fs::create_directories(folder / "sealed");
    writeText(folder / "sealed" / "one", "one");
    writeText(folder / "sealed" / "two", "two");
    ASSERT_EQ(
        runCli(folder.path(), withFd({"folder", "encrypt", "--fast", "sealed"}), "other-pw\n").code,
        0);
    const ByteSet goodBefore = readBytes(folder / "good.cvd");
    // Cut inside the envelope: the head, check block included, is intact.
    ByteSet truncated = goodBefore;
    truncated.resize(truncated.size() - 20);
    writeBytes(folder / "truncated.cvd", truncated);
    // The check block zeroed: no password makes it, so the file is damaged, not the password.
    ByteSet zeroedCheck = goodBefore;
    std::fill_n(zeroedCheck.begin() + 64, 8, Byte{0});
    writeBytes(folder / "zeroed.cvd", zeroedCheck);
    // A file-tab file's head on a sparse file far larger than memory: inspection reads the head.
    fs::copy_file(folder / "good.cvd", folder / "huge.cvd");
    fs::resize_file(folder / "huge.cvd", std::uint64_t{64} << 30);
    fs::copy_file(kGolden / "mail_image.bin", folder / "mail.cvd");

    // clang-format off
    const Outcome outcomes[] = {
        {"Help", 0, "5  部分完成", nullptr, {"--help"}},
        {"KeygenHelpNamesItsRule", 0, "密码：5到22个字节", nullptr, {"keygen", "--help"}},
        {"FolderHelpNamesItsRule", 0, "1到32个字节（一个汉字算两个字节，最多16个字符）", nullptr,
         {"folder", "encrypt", "--help"}},
        {"UnknownOption", 1, "nope", nullptr, {"encrypt", "plain.txt", "--nope"}},
        {"NoPasswordSourceWithoutTerminal", 1, "--password-fd", nullptr,
         {"encrypt", "plain.txt", "-o", "x"}},
        {"ShortPassword", 1, "密码有2个字节，至少3个", "ab\n", {"encrypt", "plain.txt", "-o", "x"}},
        {"PasswordGbkCannotHold", 1, "无法识别", "pass\xF0\x9F\x94\x91\n",
         {"encrypt", "plain.txt", "-o", "x"}},
        {"LongFolderPassword", 1, "16", "12345678901234567\n",
         {"folder", "encrypt", "mixed", "--out", "mixed-out"}},
        {"ExistingOutputWithoutForce", 1, "--force", "right-pw\n",
         {"encrypt", "plain.txt", "-o", "good.cvd"}},
        {"WrongPassword", 2, "输入的密码错误！", "wrong-pw\n", {"decrypt", "good.cvd", "-o", "x"}},
        // The mail tab's words: the password of a mail file is the private password.
        {"WrongPrivatePassword", 2, "输入的私钥密码不正确！", "wrong-pw\n",
         {"mail-decrypt", "mail.cvd", "-o", "x"}},
        {"NotEncrypted", 3, "不是本程序所加密", "right-pw\n", {"decrypt", "plain.txt", "-o", "x"}},
        {"Damaged", 3, "已损坏", "right-pw\n", {"decrypt", "damaged.cvd", "-o", "x"}},
        {"FolderFileGivenToDecrypt", 3, "folder decrypt", nullptr,
         {"decrypt", "mixed/one", "-o", "x"}},
        {"AlreadyEncrypted", 3, "已是加密文件", "right-pw\n", {"encrypt", "good.cvd", "-o", "x"}},
        {"BadPublicKey", 1, "正确的公钥", nullptr,
         {"mail-encrypt", "plain.txt", "--key", "plain.txt", "-o", "x"}},
        {"MissingInput", 4, "不存在", "right-pw\n", {"encrypt", "absent.txt", "-o", "x"}},
        {"OutputThroughAFile", 4, "写入失败（保存位置的文件夹不存在），没有写入任何文件",
         "right-pw\n",
         {"encrypt", "plain.txt", "-o", "plain.txt/x"}},
        {"MissingFolder", 4, "不存在", "other-pw\n",
         {"folder", "decrypt", "absent", "--out", "mixed-out"}},
        {"FolderAllWrongPassword", 2, "跳过2个（密码不符：2）", "wrong-pw\n",
         {"folder", "decrypt", "--fast", "sealed"}},
        {"FolderAllAlreadyEncrypted", 3, "跳过2个（已是加密文件：2）", "other-pw\n",
         {"folder", "encrypt", "--fast", "sealed"}},
        {"TruncatedFile", 3, "已损坏", "right-pw\n", {"decrypt", "truncated.cvd", "-o", "x"}},
        {"ZeroedCheckBlock", 3, "已损坏", "right-pw\n", {"decrypt", "zeroed.cvd", "-o", "x"}},
        {"InspectTruncated", 3, "已损坏", "right-pw\n",
         {"inspect", "truncated.cvd", "--check-password"}},
        // The head is intact and the check block matches: only decrypting tells.
        {"InspectAuthenticatesTheBody", 3, "无法解密", "right-pw\n",
         {"inspect", "damaged.cvd", "--check-password"}},
        // 12 Chinese characters are 24 bytes: more than a key can hold for mail encryption.
        {"KeygenCountsBytes", 1, "密码有24个字节，最多22个", "金金金金金金金金金金金金\n", {"keygen"}},
        {"LongPasswordNamesTheCount", 1, "密码有31个字符，最多22个", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
         {"encrypt", "plain.txt", "-o", "x"}},
        {"FolderRunSkipsSome", 5, "已解密2个文件，跳过1个（不是本模式加密的文件：1）", "other-pw\n",
         {"folder", "decrypt", "--fast", "mixed"}},
        {"InspectNotOurs", 3, "not-ours", nullptr, {"inspect", "plain.txt"}},
        {"InspectReadsOnlyTheHead", 0, "file", nullptr, {"inspect", "huge.cvd"}},
        {"InspectPasswordRight", 0, "密码：正确", "right-pw\n",
         {"inspect", "good.cvd", "--check-password"}},
        {"InspectPasswordWrong", 2, "密码：错误", "wrong\n",
         {"inspect", "good.cvd", "--check-password"}},
    };
    // clang-format on
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        std::optional<std::string> password;
        if (outcome.password)
            password = outcome.password;
        const CliRun run =
            runCli(folder.path(), password ? withFd(outcome.args) : outcome.args, password);
        EXPECT_EQ(run.code, outcome.code) << run.err << run.out;
        EXPECT_THAT(run.err + run.out, HasSubstr(outcome.message));
        EXPECT_FALSE(fs::exists(folder / "x"));
        EXPECT_TRUE(fs::is_empty(folder / "mixed-out"));
        EXPECT_EQ(readBytes(folder / "good.cvd"), goodBefore);
    }
}

// A write that fails for want of room is told with its cause, and a run where every file
// failed that way exits as a write failure, not as partly done.
TEST(Cli, WritesThatDoNotFitExitAsWriteFailures)
{
    const TempFolder folder;
    fs::create_directories(folder / "in");
    fs::create_directories(folder / "out");
    const std::string content(20000, 'x');
    writeText(folder / "in" / "a", content);
    writeText(folder / "in" / "b", content);
    writeText(folder / "plain.txt", content);
    constexpr rlim_t kLimit = 8192;

    const CliRun run = runCli(folder.path(), withFd({"folder", "encrypt", "in", "--out", "out"}),
                              "pw-12345\n", {}, kLimit);
    EXPECT_EQ(run.code, 4) << run.err << run.out;
    EXPECT_THAT(run.err + run.out, HasSubstr("磁盘空间不足"));
    EXPECT_TRUE(fs::is_empty(folder / "out"));

    const CliRun single = runCli(folder.path(), withFd({"encrypt", "plain.txt", "-o", "x.cvd"}),
                                 "pw-12345\n", {}, kLimit);
    EXPECT_EQ(single.code, 4) << single.err;
    EXPECT_THAT(single.err, HasSubstr("写入失败（文件超过了允许的大小），没有写入任何文件"));
    EXPECT_FALSE(fs::exists(folder / "x.cvd"));
}

TEST(Cli, StandardOutputThatFailsExitsFour)
{
    const std::string command = "printf 'secret1\\n' | '" + test::kCliProgram.string() +
                                "' --password-fd 0 keygen >/dev/full 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

// Standard output receives plaintext as it authenticates: a reader is told what it already
// has when a later part is damaged (exit 3) or when it goes away itself (exit 4), and a
// password may come ahead of the data on the same standard input.
TEST(Cli, StandardOutputStreamsAndTellsWhatItAlreadyGave)
{
    const TempFolder folder;
    const ByteSet content = test::patternBytes(300000, 5);
    writeBytes(folder / "plain.bin", content);
    ASSERT_EQ(
        runCli(folder.path(), withFd({"encrypt", "plain.bin", "-o", "x.cvd"}), "pw-12345\n").code,
        0);
    const ByteSet image = readBytes(folder / "x.cvd");

    // A flipped bit in the third message of the envelope (each holds 64 KiB).
    ByteSet damaged = image;
    damaged[96 + 8 + 54 + 2 * 65553 + 100] ^= 0x10;
    writeBytes(folder / "damaged.cvd", damaged);
    const CliRun cut =
        runCli(folder.path(), withFd({"decrypt", "damaged.cvd", "-o", "-"}), "pw-12345\n");
    EXPECT_EQ(cut.code, 3) << cut.err;
    EXPECT_THAT(cut.err, HasSubstr("输出不完整"));
    EXPECT_THAT(cut.err, Not(HasSubstr("没有写入任何文件")));
    EXPECT_THAT(cut.err, HasSubstr(std::to_string(cut.out.size()) + " 字节"));
    EXPECT_GE(cut.out.size(), 2U * 65536 - 40); // the last block and the length wait for the end
    EXPECT_LT(cut.out.size(), content.size());
    EXPECT_EQ(cut.out, std::string(content.begin(),
                                   content.begin() + static_cast<std::ptrdiff_t>(cut.out.size())));
    // The same damage into a file leaves no file at all.
    EXPECT_EQ(
        runCli(folder.path(), withFd({"decrypt", "damaged.cvd", "-o", "back.bin"}), "pw-12345\n")
            .code,
        3);
    EXPECT_FALSE(fs::exists(folder / "back.bin"));

    // A reader that goes away early: the output is larger than what the pipe holds (the
    // program asks for 1 MiB), so the writes after it cannot go anywhere.
    writeBytes(folder / "large.bin", test::patternBytes(3 * 1024 * 1024, 6));
    ASSERT_EQ(
        runCli(folder.path(), withFd({"encrypt", "large.bin", "-o", "large.cvd"}), "pw-12345\n")
            .code,
        0);
    writeText(folder / "pw", "pw-12345\n");
    fs::permissions(folder / "pw", fs::perms::owner_read | fs::perms::owner_write);
    writeText(folder / "head.sh", "cd '" + folder.path().string() + "' && '" +
                                      test::kCliProgram.string() +
                                      "' --password-file pw decrypt large.cvd -o - 2>err.txt | "
                                      "head -c 10 >/dev/null; exit ${PIPESTATUS[0]}\n");
    const int status = std::system(("bash '" + (folder / "head.sh").string() + "'").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_THAT(readText(folder / "err.txt"), HasSubstr("标准输出被截断"));
    EXPECT_THAT(readText(folder / "err.txt"), Not(HasSubstr("已解密")));

    const CliRun sameInput = test::runProgram(
        folder.path(), {.args = {"--password-fd", "0", "decrypt", "-", "-o", "-"},
                        .stdinBytes = "pw-12345\n" + std::string(image.begin(), image.end())});
    EXPECT_EQ(sameInput.code, 0) << sameInput.err;
    EXPECT_EQ(sameInput.out, std::string(content.begin(), content.end()));
}

// Runs a bash script in folder; its exit status.
int runScript(const fs::path& folder, const std::string& body)
{
    writeText(folder / "run.sh", "cd '" + folder.string() + "' && export cli='" +
                                     test::kCliProgram.string() + "'\n" + body);
    const int status = std::system(("bash '" + (folder / "run.sh").string() + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An output named by a descriptor is that descriptor, written as it goes: a log that standard
// output goes to keeps what it had. Encrypted bytes go to a terminal only when asked, and a
// key file, which turns back into its password, is its owner's alone.
TEST(Cli, OutputsOfDescriptorsTerminalsAndKeyFiles)
{
    const TempFolder folder;
    writeText(folder / "plain.txt", "plain text");
    writeText(folder / "pw", "pw-12345\n");
    fs::permissions(folder / "pw", fs::perms::owner_read | fs::perms::owner_write);
    const struct
    {
        const char* output;
        const char* redirection;
    } descriptors[] = {
        {"/dev/stdout", ">>log"},
        {"/dev/fd/5", "5>>log"},
        {"/proc/self/fd/5", "5>>log"},
    };
    for (const auto& d : descriptors) {
        SCOPED_TRACE(d.output);
        writeText(folder / "log", "earlier\n");
        EXPECT_EQ(runScript(folder.path(), std::string("\"$cli\" --password-file pw encrypt "
                                                       "plain.txt --force -o ") +
                                               d.output + " " + d.redirection + " 2>err"),
                  0)
            << readText(folder / "err");
        const std::string log = readText(folder / "log");
        ASSERT_TRUE(log.starts_with("earlier\n"));
        writeText(folder / "from-log.cvd", log.substr(8));
        const CliRun back =
            runCli(folder.path(), {"--password-file", "pw", "decrypt", "from-log.cvd", "-o", "-"});
        EXPECT_EQ(back.code, 0) << back.err;
        EXPECT_EQ(back.out, "plain text");
        fs::remove(folder / "from-log.cvd");
    }
    EXPECT_EQ(runScript(folder.path(), "\"$cli\" --password-file pw encrypt plain.txt -o "
                                       "/dev/stdout 2>err | cat >piped.cvd; exit ${PIPESTATUS[0]}"),
              0)
        << readText(folder / "err");
    EXPECT_GT(fs::file_size(folder / "piped.cvd"), 100U);
    EXPECT_EQ(runScript(folder.path(), "\"$cli\" --password-file pw encrypt plain.txt -o "
                                       "/dev/fd/7 2>err"),
              4);
    EXPECT_THAT(readText(folder / "err"), HasSubstr("文件描述符7没有打开"));
    EXPECT_EQ(runScript(folder.path(), "\"$cli\" --password-file pw keygen -o /dev/fd/7 2>err"), 4);
    EXPECT_THAT(readText(folder / "err"), HasSubstr("文件描述符7没有打开"));

    // A terminal of its own (script gives the command one).
    const std::string onTerminal =
        "script -qec '\"$cli\" --password-file pw encrypt plain.txt -o -' /dev/null >tty.txt";
    EXPECT_EQ(runScript(folder.path(), onTerminal), 1);
    EXPECT_THAT(readText(folder / "tty.txt"), HasSubstr("不写到终端"));
    EXPECT_EQ(runScript(folder.path(), "script -qec '\"$cli\" --password-file pw encrypt "
                                       "plain.txt -o - --force' /dev/null >tty.txt"),
              0);

    const CliRun key = runCli(folder.path(), withFd({"keygen", "-o", "key.txt"}), "secret1\n");
    EXPECT_EQ(key.code, 0) << key.err;
    EXPECT_EQ(fs::status(folder / "key.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
} // namespace corvane
