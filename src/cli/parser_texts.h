#pragma once

// corvane-cli's parser in Chinese: the help layout (headings, the global options that apply to
// each command) and the messages for arguments it cannot take.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace corvane::cli {

class ChineseFormatter final : public CLI::Formatter
{
public:
    ChineseFormatter();

    // The options of the whole program that a command takes, listed in its help.
    void setGlobalOptions(const CLI::App* command, std::vector<const CLI::Option*> options);

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    // Leaves out hidden arguments (earlier spellings still accepted).
    std::string make_usage(const CLI::App* app, std::string name) const override;

    // Headings with a full-width colon, one blank line before each and no other, and the two
    // columns aligned by what a terminal shows (a Chinese character takes two columns).
    std::string make_group(std::string group, bool isPositional,
                           std::vector<const CLI::Option*> options) const override;
    std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override;
    std::string make_subcommand(const CLI::App* command) const override;
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    // "-h, --help", as other programs write it.
    std::string make_option_name(const CLI::Option* option, bool isPositional) const override;

private:
    // The groups of options without CLI11's blank line between them, nor the hidden group.
    std::string optionGroups(const CLI::App* app, CLI::AppFormatMode mode) const;

    std::map<const CLI::App*, std::vector<const CLI::Option*>> m_globals;
};

// The message for a parse error, in Chinese, naming what was wrong (an unknown command or
// option, a missing argument, a value out of range); for CLI::App::failure_message.
std::string failureMessage(const CLI::App* app, const CLI::Error& error);

// The columns a terminal gives a UTF-8 text: two for a wide character (Chinese, full-width
// punctuation), one for any other.
std::size_t displayWidth(std::string_view text);

// A validator of descriptor numbers with a Chinese message.
CLI::Validator descriptorNumber();

} // namespace corvane::cli
