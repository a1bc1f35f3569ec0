#pragma once

// Runs the real programs as a script or a desktop would: arguments, a password through a pipe,
// standard input from a pipe, the environment, and what came out.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

extern const std::filesystem::path kCliProgram;

struct ProgramCall
{
    std::filesystem::path program = kCliProgram;
    std::vector<std::string> args = {};
    // Written into a pipe that the program gets as descriptor 3 (--password-fd 3).
    std::optional<std::string> password = std::nullopt;
    std::string stdinBytes = {};
    // "NAME=value" sets a variable, "NAME" removes it.
    std::vector<std::string> environment = {};
    // Writes beyond this many bytes fail with EFBIG (SIGXFSZ ignored), as on a full disk.
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
    // Called each time the program stops (SIGSTOP); it is continued after the call unless the
    // call has already done so.
    std::function<void(pid_t)> stopped = {};
};

struct ProgramRun
{
    int code = -1; // the exit status, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

// Runs the call in folder. The program leaves the controlling terminal (setsid), as a job
// started by cron would.
ProgramRun runProgram(const std::filesystem::path& folder, const ProgramCall& call);

// corvane-cli with args in folder; a password, when given, comes through descriptor 3.
ProgramRun runCli(const std::filesystem::path& folder, std::vector<std::string> args,
                  const std::optional<std::string>& password = std::nullopt);

} // namespace corvane::test
