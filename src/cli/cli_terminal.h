#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/secret_bytes.h"

namespace corvane::cli {

// Where a password comes from: a file, an inherited descriptor, or the terminal. Never the
// command line or the environment, where other users and logs can see it.
struct PasswordSource
{
    std::string file;
    int fd = -1;
};

struct PasswordRead
{
    std::optional<SecretBytes> password; // as typed (UTF-8); nullopt: error says why
    std::string error;
};

// One line from the file or descriptor (the line end is not part of it), or typed on the
// terminal without echo, twice when confirm is set (a typing error would otherwise lock the
// data away for good); two that differ are asked for again, three tries in all.
PasswordRead readPassword(const PasswordSource& source, std::string_view prompt, bool confirm);

// A progress line on stderr, redrawn in place; silent unless enabled (stderr a terminal and
// no --quiet).
class ProgressLine
{
public:
    explicit ProgressLine(bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // A position of 0..100 with the bytes worked on so far; the rate is counted from the start.
    void bytes(int percent, std::uint64_t done);
    // Bytes of a stream worked through, of total (0 when unknown): drawn only once the work
    // has taken a second, at most ten times a second, with the rate and, when the total is
    // known, the time left.
    void stream(std::uint64_t done, std::uint64_t total);
    // A position of count files with the name of the current one (printed escaped).
    void files(std::size_t done, std::size_t total, std::string_view name);
    // Clears the line.
    void finish();

private:
    void draw(const std::string& line);

    const bool m_enabled;
    bool m_drawn = false;
    const std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDrawn{};
};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT put the terminal back (echo on) and remove the temporary
// files of writes under way before the program ends of the signal.
void installSignalHandlers();

// stderr is a terminal.
bool stderrIsTerminal();

} // namespace corvane::cli
