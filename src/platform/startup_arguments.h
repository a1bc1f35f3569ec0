#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What a desktop program's command line asks before any window exists: --help and --version
// are answered on the terminal (no display needed), an unknown option is refused, and what is
// left are the files or folders to open, in the order given.
struct StartupArguments
{
    std::optional<int> exitCode = std::nullopt; // set: the program ends with it, nothing more to do
    std::vector<std::string> files = {};
};

struct ProgramDescription
{
    std::string_view name;       // "corvane"
    std::string_view version;    // "2.3"
    std::string_view usage;      // the Chinese help text after "用法："
    bool takesFiles = false;     // files or folders to open may follow
    bool leavesRestToQt = false; // other arguments are Qt's (-style, -platform), not refused
};

// Reads argv (argv[0] is the program); prints the help or version to stdout, a refusal to
// stderr (names escaped).
StartupArguments readStartupArguments(int argc, char** argv, const ProgramDescription& program);

} // namespace corvane
