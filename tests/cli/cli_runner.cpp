/*
 * Runs a program in a forked child inside the given folder, with its environment edits, an
 * optional file-size limit, a password pipe as descriptor 3 and a pipe as standard input, and
 * returns its exit code with what it wrote. Standard output and error go to hidden files in the
 * folder, which are read back and removed once the child has ended. The parent writes the password
 * first, then feeds standard input from a thread while it waits, calling the stop hook and
 * continuing the child after each stop.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace corvane::test {

namespace fs = std::filesystem;

const fs::path kCliProgram = fs::path(CORVANE_BIN_DIR) / "corvane-cli";

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        // With SIGPIPE ignored, a closed read end makes write fail with EPIPE instead of killing
        // the test.
        if (wrote <= 0)
            return; // the program stopped reading
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace

ProgramRun runProgram(const fs::path& folder, const ProgramCall& call)
{
    // A program that ends without reading all of its input must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const fs::path outFile = folder / ".cli-out";
    const fs::path errFile = folder / ".cli-err";
    int passwordPipe[2] = {-1, -1};
    int stdinPipe[2] = {-1, -1};
    // Close-on-exec keeps the parent's pipe ends out of the program; dup2 below gives descriptors
    // 0 to 3 without that flag.
    if (::pipe2(passwordPipe, O_CLOEXEC) != 0 || ::pipe2(stdinPipe, O_CLOEXEC) != 0)
        std::abort();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (call.fileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are the same, so the program cannot raise its own.
            const rlimit limit{*call.fileSizeLimit, *call.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // 126 and 127 let a failed chdir or exec show up in run.code.
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        // Every descriptor is first moved above the ones it is to become, so that none is
        // closed or overwritten by the moves (a pipe may well have been given descriptor 3).
        const auto lifted = [](int fd) {
            // F_DUPFD takes the lowest free descriptor at or above 10, so a pipe end sitting at 3
            // is copied to 10 or more before dup2 reuses 3.
            return ::fcntl(fd, F_DUPFD, 10);
        };
        const int in = lifted(stdinPipe[0]);
        const int out =
            lifted(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const int err =
            lifted(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const int password = lifted(passwordPipe[0]);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::dup2(password, 3);
        for (const int fd : {in, out, err, password})
            ::close(fd);
        for (const std::string& variable : call.environment) {
            if (const std::size_t equals = variable.find('='); equals != std::string::npos)
                ::setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
            else
                ::unsetenv(variable.c_str());
        }
        // An ignored signal stays ignored across exec, so the default is restored for the program.
        std::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> argv{const_cast<char*>(call.program.c_str())};
        for (const std::string& arg : call.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(call.program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(passwordPipe[0]);
    ::close(stdinPipe[0]);
    // Small writes into an empty pipe never block; standard input may be large.
    if (call.password)
        writeAll(passwordPipe[1], *call.password);
    ::close(passwordPipe[1]);
    // A separate writer lets the parent reach waitpid while the program is still reading; if the
    // program ends early the write fails and the thread stops.
    std::thread feeder([fd = stdinPipe[1], &call] {
        writeAll(fd, call.stdinBytes);
        ::close(fd);
    });
    int status = 0;
    while (::waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status)) {
        if (call.stopped)
            call.stopped(child);
        ::kill(child, SIGCONT);
    }
    feeder.join();
    ProgramRun run;
    // For example, a program ended by SIGKILL (9) gives 137.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = slurp(outFile);
    run.err = slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return run;
}

ProgramRun runCli(const fs::path& folder, std::vector<std::string> args,
                  const std::optional<std::string>& password)
{
    if (password)
        args.insert(args.begin(), {"--password-fd", "3"});
    return runProgram(folder, {.args = std::move(args), .password = password});
}

} // namespace corvane::test
