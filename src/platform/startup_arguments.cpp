/*
 * Walks argv once from left to right and stops at the first argument that ends the program. Help
 * and version are printed to stdout and give exit code 0; an unknown option, or any name given to
 * a program that takes no files, prints a refusal to stderr and gives 1. Every other argument is
 * collected as a file name, in the order given.
 */
#include "platform/startup_arguments.h"

#include <cstdio>
#include <string>

#include "common/printable.h"

namespace corvane {

StartupArguments readStartupArguments(int argc, char** argv, const ProgramDescription& program)
{
    StartupArguments result;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Help and version are honoured anywhere before "--", even after file names; after "--"
        // they are plain names.
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::printf("用法：%.*s\n", static_cast<int>(program.usage.size()),
                        program.usage.data());
            return {.exitCode = 0};
        }
        if (!optionsEnded && argument == "--version") {
            std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                        static_cast<int>(program.version.size()), program.version.data());
            return {.exitCode = 0};
        }
        // With leavesRestToQt, every other argument, "--" included, is skipped: it is neither
        // refused nor returned as a file.
        if (program.leavesRestToQt)
            continue;
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" is a name; anything else that starts with "-" is an option we do not have
        // (a file of that name follows "--").
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            std::fprintf(stderr, "%.*s：未知选项 %s（用 --help 查看用法）\n",
                         static_cast<int>(program.name.size()), program.name.data(),
                         printable(argument).c_str());
            return {.exitCode = 1};
        }
        if (!program.takesFiles) {
            std::fprintf(stderr, "%.*s：多余的参数 %s（用 --help 查看用法）\n",
                         static_cast<int>(program.name.size()), program.name.data(),
                         printable(argument).c_str());
            return {.exitCode = 1};
        }
        result.files.emplace_back(argument);
    }
    return result;
}

} // namespace corvane
