#pragma once

// The runner of corvane_compare: runs whole processes and measures them, runs a row's two sides
// alternately, and prints each row's medians and ratio as a line of the table.

#include <functional>
#include <string>
#include <vector>

namespace corvane::bench {

// What one run of a side measured.
struct Run
{
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the processes
    double peakMiB = 0;
    std::string output;
};

// Runs the commands one after the other (stopping at the first failure): their wall time
// together, the largest peak memory among them and what the last one printed.
Run runCommands(const std::vector<std::vector<std::string>>& commands,
                const std::vector<std::string>& extraEnvironment = {}, bool quiet = false);

// Runs command on a pseudo-terminal of its own and types password (and Enter) at each prompt
// that asks for a passphrase, as a person at the terminal would; its output is left unread
// beyond that.
Run runInTerminal(const std::vector<std::string>& command, const std::string& password);

// One run after the other, as one: wall and CPU times add up, the peak is the larger.
Run joined(const Run& first, const Run& second);

// The peak resident MiB of command alone (not of the program feeding it): its standard input
// the output of feeder through a pipe, or nothing when feeder is empty; its standard output
// thrown away. Negative when either failed.
double peakOf(const std::vector<std::string>& command, const std::vector<std::string>& feeder);

double median(std::vector<double> values);

// One side of a row: how to prepare a run (untimed), how to run it, and which figure counts.
struct Side
{
    std::string label;
    std::function<void()> prepare = [] {
    };
    std::function<Run()> run;
    // The figure of a run: its wall time by default, or a number the process printed.
    enum class Figure { WallSeconds, PrintedSeconds, PrintedRate } figure = Figure::WallSeconds;
};

// One line of the table: ours beside a reference. before runs once, untimed, ahead of the
// row's runs: it makes what the row reads (a peer's encrypted file, for instance).
struct Row
{
    std::string name;
    Side ours;
    Side reference;
    std::function<void()> before = [] {
    };
};

// Runs rows and prints them under one table header, shown above the first row printed.
class RowRunner
{
public:
    // runs: how many times each side of a row runs.
    explicit RowRunner(int runs);
    void setRuns(int runs) { m_runs = runs; }
    int runs() const { return m_runs; }

    // Runs ours and the reference alternately (A B A B ...) and prints the row's line.
    void run(const Row& row);
    void run(const std::vector<Row>& rows);

private:
    int m_runs;
    bool m_headerShown = false;
};

} // namespace corvane::bench
