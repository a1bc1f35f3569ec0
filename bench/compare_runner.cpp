/*
 * Benchmarks commands side by side, an "ours" side against a reference, and prints one table row
 * per comparison. Commands start through posix_spawnp with standard output captured through a
 * pipe, and wait4's resource usage gives each child's CPU time and peak resident memory.
 * runInTerminal instead drives a program through a pseudo-terminal and answers each "passphrase"
 * prompt with a password. RowRunner::run calls a row's before hook, then runs each side m_runs
 * times into Samples, and printRow reports medians and ratios. The header is printed once per
 * RowRunner, before its first row.
 */
#include "compare_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

extern char** environ;

namespace corvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    // Uses the monotonic steady clock, so changes to the system clock do not skew timings.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The argument (or environment) vector of exec and spawn over words, which must outlive it.
std::vector<char*> argvOf(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // The trailing null ends the vector, as exec and spawn require.
    argv.push_back(nullptr);
    return argv;
}

// Starts words with in and out (when not negative) as its standard input and output; 0 when it
// could not start.
pid_t spawnWith(std::vector<std::string> words, int in, int out)
{
    // argv points into the local copy words, which lives until return, so the pointers stay valid
    // through posix_spawnp.
    std::vector<char*> argv = argvOf(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    }
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]; a nonzero result means no child started, which is
    // reported as pid 0.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Waits for pid: its peak resident MiB, or a negative value when it did not end well.
double peakOfProcess(pid_t pid)
{
    int status = 0;
    rusage usage{};
    // A pid of 0 is rejected before wait4, which would otherwise wait for any child in the process
    // group.
    if (pid == 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    // ru_maxrss is in KiB on Linux, so 524288 becomes 512.0 MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What the runs of one side gave: the figure, CPU time and peak of each run that ended well.
struct Samples
{
    std::vector<double> values;
    std::vector<double> cpu;
    std::vector<double> peaks;
    // A failed run adds nothing to the vectors, so values, cpu and peaks always stay the same
    // length.
    int failures = 0;

    void add(const Side& side, const Run& run)
    {
        if (!run.ok) {
            ++failures;
            return;
        }
        // For rate rows the run's standard output is parsed as a number; strtod gives 0 when it
        // does not start with one.
        values.push_back(side.figure == Side::Figure::WallSeconds
                             ? run.seconds
                             : std::strtod(run.output.c_str(), nullptr));
        cpu.push_back(run.cpuSeconds);
        peaks.push_back(run.peakMiB);
    }
};

double ratioOf(double x, double y)
{
    // Gives 0 rather than dividing when either median is zero or negative, e.g. when every run of
    // a side failed and median returned 0.
    return x > 0 && y > 0 ? x / y : 0.0;
}

void printHeader()
{
    std::printf("| %-44s | %12s | %-38s | %12s | %-14s | %-24s | %7s | %7s |\n", "ours", "median",
                "reference", "median", "ratio", "CPU ours / ref", "peak us", "peak ref");
    // Each dash count is a column's printed width plus its two padding spaces; "peak ref" is eight
    // characters, so its column takes 10.
    std::printf(
        "|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(14, '-').c_str(),
        std::string(40, '-').c_str(), std::string(14, '-').c_str(), std::string(16, '-').c_str(),
        std::string(26, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str());
}

// The row's line: the medians of both sides and their ratio. Time rows: ours / reference
// (lower is better); rate rows: ours / reference (higher is better).
void printRow(const Row& row, const Samples& ours, const Samples& reference)
{
    // Whether the row is a rate comes from the ours side alone.
    const bool rate = row.ours.figure == Side::Figure::PrintedRate;
    const auto shown = [rate](const Samples& s) {
        char text[64];
        if (s.values.empty()) {
            std::snprintf(text, sizeof text, "failed");
        } else if (rate) {
            std::snprintf(text, sizeof text, "%.0f MB/s", median(s.values));
        } else {
            std::snprintf(text, sizeof text, "%.3f s", median(s.values));
        }
        return std::string(text);
    };
    // Medians of 2.0 s ours and 4.0 s reference give 0.50x time; 300 and 200 MB/s give 1.50x
    // speed.
    const double ratio = ratioOf(median(ours.values), median(reference.values));
    char cpu[64] = "-";
    if (row.ours.figure == Side::Figure::WallSeconds) {
        std::snprintf(cpu, sizeof cpu, "%.2f / %.2f s = %.2fx", median(ours.cpu),
                      median(reference.cpu), ratioOf(median(ours.cpu), median(reference.cpu)));
    }
    std::printf("| %-44s | %12s | %-38s | %12s | %6.2fx %-6s | %-24s | %7.0f | %7.0f |\n",
                row.name.c_str(), shown(ours).c_str(), row.reference.label.c_str(),
                shown(reference).c_str(), ratio, rate ? "speed" : "time", cpu, median(ours.peaks),
                median(reference.peaks));
    if (ours.failures + reference.failures > 0) {
        std::printf("|   (failed runs: ours %d, peer %d)\n", ours.failures, reference.failures);
    }
    std::fflush(stdout);
}

} // namespace

// Runs commands one after another, each with standard output captured into run.output, which keeps
// only the last command's output. CPU time is summed over the commands, the peak is their maximum,
// and seconds spans them all. Any failure returns an empty Run.
Run runCommands(const std::vector<std::vector<std::string>>& commands,
                const std::vector<std::string>& extraEnvironment, bool quiet)
{
    // extraEnvironment entries are placed before the inherited ones.
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp = argvOf(environment);

    Run run;
    const auto start = Clock::now();
    for (const auto& command : commands) {
        std::vector<std::string> copies(command);
        std::vector<char*> argv = argvOf(copies);

        int pipeFds[2];
        // O_CLOEXEC keeps both pipe ends from leaking into the child past exec; the dup2 onto
        // standard output clears that flag, so the child keeps its output.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return {};
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        if (quiet) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        pid_t pid = 0;
        const int spawned =
            ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        run.output.clear();
        char buffer[4096];
        // Output is read fully before waiting, so a child that writes more than the pipe buffers
        // is not left blocked.
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
        // On spawn failure the pipe has no writer, so the read above ended at once.
        if (spawned != 0) {
            return {};
        }
        int status = 0;
        rusage usage{};
        if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            return {};
        }
        run.peakMiB = std::max(run.peakMiB, static_cast<double>(usage.ru_maxrss) / 1024.0);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        run.cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }
    run.seconds = secondsSince(start);
    run.ok = true;
    return run;
}

// Runs command on a pseudo-terminal and times it, answering password prompts on its behalf. The
// child exits with 127 if exec fails, which wait4 then reports as failure.
Run runInTerminal(const std::vector<std::string>& command, const std::string& password)
{
    std::vector<std::string> copies(command);
    std::vector<char*> argv = argvOf(copies);

    Run run;
    const auto start = Clock::now();
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    std::string seen;
    std::size_t answered = 0;
    const std::string prompt = "passphrase";
    for (;;) {
        char buffer[1024];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break; // EIO once the program has ended and closed the terminal
        }
        seen.append(buffer, static_cast<std::size_t>(n));
        std::size_t prompts = 0;
        // Counting over everything seen so far finds a prompt split across two reads once it is
        // complete. With two prompts seen and answered at 1, exactly one more line is written.
        for (std::size_t at = seen.find(prompt); at != std::string::npos;
             at = seen.find(prompt, at + prompt.size())) {
            ++prompts;
        }
        for (; answered < prompts; ++answered) {
            // The carriage return is what Enter sends at a terminal.
            const std::string line = password + "\r";
            if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                // A short write stops answering for now; answered is not advanced, so the next
                // read retries that prompt.
                break;
            }
        }
    }
    ::close(master);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.seconds = secondsSince(start);
    run.ok = true;
    return run;
}

// Sums the times of two consecutive runs and keeps the larger peak; output comes from second. If
// either failed, the result is an empty Run.
Run joined(const Run& first, const Run& second)
{
    if (!first.ok || !second.ok) {
        return {};
    }
    Run run = second;
    run.seconds += first.seconds;
    run.cpuSeconds += first.cpuSeconds;
    run.peakMiB = std::max(first.peakMiB, second.peakMiB);
    return run;
}

// Measures the peak MiB of command with its output discarded, fed from feeder's output through a
// pipe when feeder is not empty. Returns -1 if either process fails.
double peakOf(const std::vector<std::string>& command, const std::vector<std::string>& feeder)
{
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pipeFds[2] = {-1, -1};
    if (sink < 0 || (!feeder.empty() && ::pipe2(pipeFds, O_CLOEXEC) != 0)) {
        return -1;
    }
    // Without a feeder pipeFds stays at -1, so spawnWith leaves the command's standard input
    // inherited.
    const pid_t feeding = feeder.empty() ? 0 : spawnWith(feeder, -1, pipeFds[1]);
    const pid_t measured = spawnWith(command, pipeFds[0], sink);
    // The parent's pipe ends must close so that the command sees end of input once the feeder
    // exits.
    for (const int fd : {pipeFds[0], pipeFds[1], sink}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const double peak = peakOfProcess(measured);
    // A failing feeder makes the whole measurement -1, even if the command itself ended well.
    if (!feeder.empty() && peakOfProcess(feeding) < 0) {
        return -1;
    }
    return peak;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // {3, 1, 2} gives 2; {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// With runs at zero or below no run happens, and both sides print "failed".
RowRunner::RowRunner(int runs)
    : m_runs(runs)
{
}

void RowRunner::run(const Row& row)
{
    if (!m_headerShown) {
        printHeader();
        m_headerShown = true;
    }
    row.before();
    Samples ours;
    Samples reference;
    for (int i = 0; i < m_runs; ++i) {
        // Within each round ours runs before reference, so the two sides alternate rather than
        // running in blocks.
        for (auto [side, samples] :
             {std::pair{&row.ours, &ours}, std::pair{&row.reference, &reference}}) {
            // prepare is called before every run of a side, while before is called once per row.
            side->prepare();
            samples->add(*side, side->run());
        }
    }
    printRow(row, ours, reference);
}

void RowRunner::run(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        run(row);
    }
}

} // namespace corvane::bench
