// The shell completions that the package installs, loaded into bash, zsh and fish and asked
// as each shell asks them when Tab is pressed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kCompletionDir = fs::path(CORVANE_COMPLETION_DIR);

// Runs a shell script in folder and gives its standard output, one line per completed line.
std::vector<std::string> runShell(const fs::path& folder, const std::string& shell,
                                  std::vector<std::string> args)
{
    const test::ProgramRun run = test::runProgram(folder, {.program = shell, .args = args});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> lines;
    std::string line;
    for (const char c : run.out) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// Each shell completes the last word of every line (an empty last word: Tab after a space)
// and prints the sorted candidates of a line on one line, separated by spaces.

std::vector<std::string> completeInBash(const fs::path& folder,
                                        const std::vector<std::string>& lines)
{
    const char* script = R"(source "$1" || exit 9
shift
for line in "$@"; do
  read -ra COMP_WORDS <<< "$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _corvane_cli
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
done)";
    std::vector<std::string> args{"-c", script, "bash",
                                  (kCompletionDir / "corvane-cli.bash").string()};
    args.insert(args.end(), lines.begin(), lines.end());
    return runShell(folder, "/bin/bash", args);
}

// zsh completes only inside its line editor: an interactive zsh on a pseudo-terminal gets
// each line and a Tab, and every candidate the completion adds is written to a file.
std::vector<std::string> completeInZsh(const fs::path& folder,
                                       const std::vector<std::string>& lines)
{
    const char* script = R"(zmodload zsh/zpty || exit 9
hits=$(mktemp)
waitFor() {
  local line
  for i in {1..1200}; do
    while zpty -rt z line 2>/dev/null; do [[ $line == *$1* ]] && return 0; done
    sleep 0.05
  done
  return 1
}
zpty z zsh -f -i
zpty -w z "PROMPT=''; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "compadd() { builtin compadd -O __hits \"\$@\"; builtin compadd \"\$@\"; print -l -- \${^__hits} >> ${(q)hits} }"
zpty -w z "bindkey '^I' complete-word; print RE''ADY"
waitFor READY || exit 2
shift
for line in "$@"; do
  : > $hits
  zpty -n -w z "$line"$'\t'
  zpty -n -w z $'\x15'
  zpty -w z "print DO''NE"
  waitFor DONE || exit 3
  grep -v '^$' $hits | LC_ALL=C sort -u | paste -sd' '
done
zpty -d z
rm -f $hits)";
    std::vector<std::string> args{"-f", "-c", script, "zsh", kCompletionDir.string()};
    args.insert(args.end(), lines.begin(), lines.end());
    return runShell(folder, "/usr/bin/zsh", args);
}

// fish names folders with a trailing slash and a description after a tab: both go.
std::vector<std::string> completeInFish(const fs::path& folder,
                                        const std::vector<std::string>& lines)
{
    const char* script = R"(source $argv[1]; or exit 9
for line in $argv[2..-1]
  complete -C"$line" | string replace -r '\t.*' '' | string replace -r '/$' '' | LC_ALL=C sort | paste -sd ' ' -
end)";
    std::vector<std::string> args{"--no-config", "-c", script, "--",
                                  (kCompletionDir / "corvane-cli.fish").string()};
    args.insert(args.end(), lines.begin(), lines.end());
    return runShell(folder, "/usr/bin/fish", args);
}

TEST(Completion, EveryShellCompletesCommandsOptionsFilesAndFolders)
{
    const test::TempFolder folder;
    test::writeBytes(folder / "report.pdf", {});
    test::writeBytes(folder / "notes.txt", {});
    fs::create_directories(folder / "photos");
    fs::create_directories(folder / "plain");

    struct Case
    {
        std::string line;
        std::string expected;
        std::optional<std::string> inZsh = std::nullopt; // zsh offers options after a command without arguments
    };
    const Case cases[] = {
        {"corvane-cli ", "batch decrypt encrypt folder inspect keygen mail-decrypt mail-encrypt"},
        {"corvane-cli mail", "mail-decrypt mail-encrypt"},
        {"corvane-cli --pass", "--password-fd --password-file"},
        {"corvane-cli -q en", "encrypt"},
        {"corvane-cli encrypt p", "photos plain"}, // folders on the way to a file
        {"corvane-cli encrypt r", "report.pdf"},
        {"corvane-cli --password-file notes.txt decrypt n", "notes.txt"},
        {"corvane-cli encrypt report.pdf --o", "--output"},
        {"corvane-cli mail-encrypt report.pdf --key n", "notes.txt"},
        {"corvane-cli keygen ", "",
         "--force --help --output --password-fd --password-file --quiet --version -f -h -o -q"},
        {"corvane-cli inspect report.pdf --c", "--check-password"},
        {"corvane-cli folder ", "decrypt encrypt"},
        {"corvane-cli folder encrypt ", "photos plain"},
        {"corvane-cli folder encrypt photos --f", "--fast --force"},
        {"corvane-cli batch decrypt photos -o p", "photos plain"},
        {"corvane-cli batch encrypt photos --d", "--default-password"},
    };
    std::vector<std::string> lines;
    for (const Case& c : cases)
        lines.push_back(c.line);

    using Completer =
        std::vector<std::string> (*)(const fs::path&, const std::vector<std::string>&);
    const std::pair<const char*, Completer> shells[] = {
        {"bash", completeInBash}, {"zsh", completeInZsh}, {"fish", completeInFish}};
    for (const auto& [shell, complete] : shells) {
        SCOPED_TRACE(shell);
        const std::vector<std::string> got = complete(folder.path(), lines);
        ASSERT_EQ(got.size(), std::size(cases));
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.line);
            const bool zsh = std::string_view(shell) == "zsh";
            EXPECT_EQ(got[i], zsh && c.inZsh ? *c.inZsh : c.expected);
        }
    }
}

} // namespace
} // namespace corvane
