// The bash completion that the package installs, sourced into bash and asked as the shell
// asks it when Tab is pressed.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kBashCompletion = fs::path(CORVANE_COMPLETION_DIR) / "corvane-cli.bash";

// The sorted completions of the last word of line (an empty last word: Tab after a space).
std::string complete(const fs::path& folder, std::vector<std::string> words)
{
    const char* script = R"(source "$1" || exit 9
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
_corvane_cli
printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')";
    std::vector<std::string> args{"-c", script, "bash", kBashCompletion.string(), "corvane-cli"};
    args.insert(args.end(), words.begin(), words.end());
    const test::ProgramRun run = test::runProgram(folder, {.program = "/bin/bash", .args = args});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string out = run.out;
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST(Completion, BashCompletesCommandsOptionsFilesAndFolders)
{
    const test::TempFolder folder;
    test::writeBytes(folder / "report.pdf", {});
    test::writeBytes(folder / "notes.txt", {});
    fs::create_directories(folder / "photos");
    fs::create_directories(folder / "plain");

    struct Case
    {
        std::vector<std::string> words;
        std::string expected;
    };
    const Case cases[] = {
        {{""}, "batch decrypt encrypt folder inspect keygen mail-decrypt mail-encrypt"},
        {{"mail"}, "mail-decrypt mail-encrypt"},
        {{"--pass"}, "--password-fd --password-file"},
        {{"-q", "en"}, "encrypt"},
        {{"encrypt", "p"}, "photos plain"}, // folders on the way to a file
        {{"encrypt", "r"}, "report.pdf"},
        {{"--password-file", "notes.txt", "decrypt", "n"}, "notes.txt"},
        {{"encrypt", "report.pdf", "--o"}, "--output"},
        {{"mail-encrypt", "report.pdf", "--key", "n"}, "notes.txt"},
        {{"keygen", ""}, ""},
        {{"inspect", "report.pdf", "--c"}, "--check-password"},
        {{"folder", ""}, "decrypt encrypt"},
        {{"folder", "encrypt", ""}, "photos plain"},
        {{"folder", "encrypt", "photos", "--f"}, "--fast --force"},
        {{"batch", "decrypt", "photos", "-o", "p"}, "photos plain"},
        {{"batch", "encrypt", "photos", "--d"}, "--default-password"},
    };
    for (const Case& c : cases) {
        std::string line = "corvane-cli";
        for (const std::string& word : c.words)
            line += " " + word;
        SCOPED_TRACE(line);
        EXPECT_EQ(complete(folder.path(), c.words), c.expected);
    }
}

} // namespace
} // namespace corvane
