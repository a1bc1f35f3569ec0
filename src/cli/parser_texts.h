#pragma once

// corvane-cli's parser in Chinese: the help layout (headings, the global options that apply to
// each command) and the messages for arguments it cannot take.

#include <map>
#include <string>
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

private:
    std::map<const CLI::App*, std::vector<const CLI::Option*>> m_globals;
};

// The message for a parse error, in Chinese, naming what was wrong (an unknown command or
// option, a missing argument, a value out of range); for CLI::App::failure_message.
std::string failureMessage(const CLI::App* app, const CLI::Error& error);

// A validator of descriptor numbers with a Chinese message.
CLI::Validator descriptorNumber();

} // namespace corvane::cli
