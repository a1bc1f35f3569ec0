// corvane_compare: our operations beside a reference program doing comparable work, in one run
// on one machine, as ratios. Each row runs ours and the reference alternately (A B A B ...),
// every run a whole process, and reports medians of wall time and peak resident memory.
//
// Only the ratios carry: absolute times move with whatever else the machine is doing.
//
//   corvane_compare [--runs N] [--stream-size MiB] [row-filter]
//
// Rows: file, buffer, folder, batch, fast (the default), stream and memory (only when the filter
// names them, e.g. `stream`, `memory` or `.` for all: they take several minutes). Without
// --runs, the default rows take medians of 5 runs, stream and memory rows of 3.
//
// The file rows set ours against programs that protect a file with a password: age -p (its
// passphrase typed into a pseudo-terminal, as a person would), gpg -c, 7z with encrypted
// headers and no compression, openssl enc with PBKDF2 and ccrypt. Ours makes its output durable
// (fsync of the file, then of its folder), so every peer is followed by a sync of its output
// and folder. Folder rows are set against cp -r followed by a sync of every file, and by one
// plain sync.
//
// The stream rows set corvane-cli against the same peers on 1 GiB (--stream-size), from a file
// and through a pipe (`cat in | ... > out`), and against `cat` itself; every output is made
// durable, ours by itself and the others by a sync. 7z writes and reads its archive as a file
// (it seeks in it), so its pipe rows pipe the other end only. The memory rows give the peak
// resident memory of corvane-cli encrypt and decrypt at 4 GiB beside its peak at 1 MiB.
//
// Our side runs as a child of this program (`corvane_compare --child <operation> ...`), so it
// pays for its process start and its password hashes as a user's run does. Rows marked
// "no hashes" time the same operation inside the child with keys whose hashes are done: the
// work that remains when the hashing is set aside.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "batch/batch_crypt.h"
#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/write_result.h"
#include "folder/folder_crypt.h"
#include "format/file_image.h"

extern char** environ;

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileTabSize = 100 * kMiB;
constexpr std::size_t kSmallFiles = 1000;
constexpr std::size_t kSmallFileSize = 64 * 1024;
constexpr std::size_t kFastFileSize = 100 * kMiB;
const ByteView kPassword = asBytes("compare password");

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------------------------
// Our side: operations run in a child process.

// As the file tab does it: the keys made before the file is read, unless they are given with
// their hashes done.
bool fileEncrypt(const fs::path& from, const fs::path& to, BlockCipher& cipher,
                 PasswordKeys* derived = nullptr)
{
    std::optional<PasswordKeys> own;
    if (!derived) {
        own.emplace(frameAEncryptionKeys(kPassword));
    }
    PasswordKeys& keys = derived ? *derived : *own;
    FileContent content = readWholeFile(from, kLargestFrameAContent);
    if (content.status != ReadStatus::Ok) {
        return false;
    }
    const ByteSet image = encryptFrameAImage(std::move(content.bytes), keys, cipher, 1);
    const ByteView parts[] = {image};
    return writeFileAtomically(to, parts).status == WriteStatus::Ok;
}

bool fileDecrypt(const fs::path& from, const fs::path& to, BlockCipher& cipher,
                 PasswordKeys* derived = nullptr)
{
    std::optional<PasswordKeys> own;
    if (!derived) {
        own.emplace(frameADecryptionKeys(kPassword, from));
    }
    PasswordKeys& keys = derived ? *derived : *own;
    FileContent content = readWholeFile(from, kLargestFrameAImage);
    if (content.status != ReadStatus::Ok) {
        return false;
    }
    const DecryptedImage plain = decryptFrameAImage(std::move(content.bytes), keys, cipher);
    if (plain.status != ImageStatus::Decrypted) {
        return false;
    }
    const ByteView parts[] = {plain.content};
    return writeFileAtomically(to, parts).status == WriteStatus::Ok;
}

double processCpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Buffer throughput in MB/s of processor time (as `openssl speed` counts it, so that a busy
// machine slows neither side): the median of several passes over 100 MiB in memory.
double bufferThroughput(bool tables)
{
    ByteSet data = makeContent(kFileTabSize, 16); // room for the padding, as callers give it
    BlockCipher cipher;
    if (tables) {
        cipher.selectEngine(BlockCipher::Engine::Tables);
    }
    std::vector<double> rates;
    for (int pass = 0; pass < 5; ++pass) {
        const double start = processCpuSeconds();
        cipher.encryptBuffer(data, asBytes("a password of the usual kind"));
        rates.push_back(static_cast<double>(kFileTabSize) / 1e6 / (processCpuSeconds() - start));
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// A folder-tab run; how many files it did.
std::size_t folderRun(FolderDirection direction, FolderMode mode, const fs::path& in,
                      const fs::path& out)
{
    return runFolderJob(FolderJob{direction, mode, in, out, kPassword}).tally.done();
}

// Runs one operation; prints a figure (seconds or MB/s) when the operation measures itself.
int child(const std::vector<std::string>& args)
{
    const std::string& op = args.at(0);
    BlockCipher cipher;
    const auto timedTwice = [](const std::function<bool()>& work) {
        if (!work()) {
            return 1;
        }
        const auto start = Clock::now();
        if (!work()) {
            return 1;
        }
        std::printf("%.6f\n", secondsSince(start));
        return 0;
    };
    if (op == "file-encrypt") {
        return fileEncrypt(args.at(1), args.at(2), cipher) ? 0 : 1;
    }
    if (op == "file-decrypt") {
        return fileDecrypt(args.at(1), args.at(2), cipher) ? 0 : 1;
    }
    if (op == "file-encrypt-warm") {
        PasswordKeys keys = frameAEncryptionKeys(kPassword);
        (void)keys.checkBlock();
        return timedTwice([&] { return fileEncrypt(args.at(1), args.at(2), cipher, &keys); });
    }
    if (op == "file-decrypt-warm") {
        PasswordKeys keys = frameADecryptionKeys(kPassword, args.at(1));
        (void)keys.checkBlock();
        return timedTwice([&] { return fileDecrypt(args.at(1), args.at(2), cipher, &keys); });
    }
    if (op == "buffer") {
        std::printf("%.3f\n", bufferThroughput(args.at(1) == "tables"));
        return 0;
    }
    if (op == "folder-encrypt" || op == "folder-decrypt") {
        const FolderDirection direction =
            op == "folder-encrypt" ? FolderDirection::Encrypt : FolderDirection::Decrypt;
        return folderRun(direction, FolderMode::Standard, args.at(1), args.at(2)) == kSmallFiles
                   ? 0
                   : 1;
    }
    // Fast mode as the folder tab runs it: the folder holding the one file, in place.
    const auto fastRun = [&args](FolderDirection direction) {
        return folderRun(direction, FolderMode::Fast, args.at(1), args.at(1)) == 1;
    };
    if (op == "fast-encrypt") {
        return fastRun(FolderDirection::Encrypt) ? 0 : 1;
    }
    if (op == "batch-encrypt" || op == "batch-decrypt") {
        RunObserver observer; // hears nothing
        const BatchFolders folders = batchFolders(args.at(1));
        const RunResult summary = op == "batch-encrypt"
                                      ? encryptBatch(folders, kPassword, observer)
                                      : decryptBatch(folders, kPassword, observer);
        return summary.tally.done() == kSmallFiles ? 0 : 1;
    }
    std::fprintf(stderr, "unknown operation %s\n", op.c_str());
    return 2;
}

// ---------------------------------------------------------------------------------------------
// The parent: runs processes and collects figures.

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
                const std::vector<std::string>& extraEnvironment = {}, bool quiet = false)
{
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    Run run;
    const auto start = Clock::now();
    for (const auto& command : commands) {
        std::vector<std::string> copies(command);
        std::vector<char*> argv;
        for (std::string& argument : copies) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        int pipeFds[2];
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
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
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

// Runs command on a pseudo-terminal of its own and types password (and Enter) at each prompt
// that asks for a passphrase, as a person at the terminal would; its output is left unread
// beyond that.
Run runInTerminal(const std::vector<std::string>& command, const std::string& password)
{
    std::vector<std::string> copies(command);
    std::vector<char*> argv;
    for (std::string& argument : copies) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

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
        for (std::size_t at = seen.find(prompt); at != std::string::npos;
             at = seen.find(prompt, at + prompt.size())) {
            ++prompts;
        }
        for (; answered < prompts; ++answered) {
            const std::string line = password + "\r";
            if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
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

// One run after the other, as one: wall and CPU times add up, the peak is the larger.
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

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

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

struct Samples
{
    std::vector<double> values;
    std::vector<double> cpu;
    std::vector<double> peaks;
    int failures = 0;
};

double figureOf(const Side& side, const Run& run)
{
    if (side.figure == Side::Figure::WallSeconds) {
        return run.seconds;
    }
    return std::strtod(run.output.c_str(), nullptr);
}

std::string program;
const std::string cli = CORVANE_CLI_PATH;
int runs = 5;
bool headerShown = false;

void printHeader()
{
    std::printf("| %-44s | %12s | %-38s | %12s | %-14s | %-24s | %7s | %7s |\n", "ours", "median",
                "reference", "median", "ratio", "CPU ours / ref", "peak us", "peak ref");
    std::printf(
        "|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(14, '-').c_str(),
        std::string(40, '-').c_str(), std::string(14, '-').c_str(), std::string(16, '-').c_str(),
        std::string(26, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str());
    headerShown = true;
}

void printRow(const std::string& name, const Side& ours, const Side& peer)
{
    if (!headerShown) {
        printHeader();
    }
    Samples a, b;
    for (int i = 0; i < runs; ++i) {
        for (auto [side, samples] : {std::pair{&ours, &a}, std::pair{&peer, &b}}) {
            side->prepare();
            const Run run = side->run();
            if (!run.ok) {
                ++samples->failures;
                continue;
            }
            samples->values.push_back(figureOf(*side, run));
            samples->cpu.push_back(run.cpuSeconds);
            samples->peaks.push_back(run.peakMiB);
        }
    }
    const bool rate = ours.figure == Side::Figure::PrintedRate;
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
    const auto ratioOf = [](double x, double y) {
        return x > 0 && y > 0 ? x / y : 0.0;
    };
    // Time rows: ours / peer (lower is better). Rate rows: ours / peer (higher is better).
    const double ratio = ratioOf(median(a.values), median(b.values));
    char cpu[64] = "-";
    if (ours.figure == Side::Figure::WallSeconds) {
        std::snprintf(cpu, sizeof cpu, "%.2f / %.2f s = %.2fx", median(a.cpu), median(b.cpu),
                      ratioOf(median(a.cpu), median(b.cpu)));
    }
    std::printf("| %-44s | %12s | %-38s | %12s | %6.2fx %-6s | %-24s | %7.0f | %7.0f |\n",
                name.c_str(), shown(a).c_str(), peer.label.c_str(), shown(b).c_str(), ratio,
                rate ? "speed" : "time", cpu, median(a.peaks), median(b.peaks));
    if (a.failures + b.failures > 0) {
        std::printf("|   (failed runs: ours %d, peer %d)\n", a.failures, b.failures);
    }
    std::fflush(stdout);
}

Side ours(const std::string& label, std::vector<std::string> arguments,
          Side::Figure figure = Side::Figure::WallSeconds)
{
    arguments.insert(arguments.begin(), {program, "--child"});
    return Side{label, [] {}, [arguments] { return runCommands({arguments}); }, figure};
}

Side peer(const std::string& label, std::vector<std::vector<std::string>> commands,
          std::vector<std::string> environment = {})
{
    return Side{label, [] {},
                [commands, environment] { return runCommands(commands, environment, true); },
                Side::Figure::WallSeconds};
}

// `openssl speed` on 16 KiB buffers: its MB/s, as a rate figure.
Side opensslSpeed(const std::string& label, const std::string& capabilityMask)
{
    std::vector<std::string> environment;
    if (!capabilityMask.empty()) {
        environment.push_back("OPENSSL_ia32cap=" + capabilityMask);
    }
    Side side{label, [] {}, {}, Side::Figure::PrintedRate};
    side.run = [environment] {
        Run run = runCommands(
            {{"openssl", "speed", "-seconds", "1", "-evp", "aes-256-ecb", "-bytes", "16384"}},
            environment, true);
        // The last line ends with the rate in 1000s of bytes per second, e.g. "1234567.89k".
        const std::size_t lineStart = run.output.find_last_of('\n', run.output.size() - 2);
        const std::string last = run.output.substr(lineStart + 1);
        const std::size_t space = last.find_last_of(' ');
        run.output = std::to_string(std::strtod(last.c_str() + space + 1, nullptr) / 1000.0);
        return run;
    };
    return side;
}

// `sync` with the files of a folder and the folder itself: each made durable, as ours does.
std::vector<std::string> syncFolder(const fs::path& folder)
{
    std::vector<std::string> command{"sync"};
    for (std::size_t i = 0; i < kSmallFiles; ++i) {
        command.push_back(folder / ("file" + std::to_string(i)));
    }
    command.push_back(folder);
    return command;
}

// A peer typed into a terminal, then its output and folder made durable.
Side terminalPeer(const std::string& label, std::vector<std::string> command,
                  std::vector<std::string> sync)
{
    return Side{label, [] {},
                [command, sync] {
                    const Run typed = runInTerminal(command, std::string(asText(kPassword)));
                    return joined(typed, runCommands({sync}, {}, true));
                },
                Side::Figure::WallSeconds};
}

// A bash script with pipefail (a pipeline fails when any of its programs does); the words after
// it are its "$1", "$2", ...
std::vector<std::string> shell(const std::string& script, const std::vector<std::string>& words)
{
    std::vector<std::string> command{"bash", "-c", "set -o pipefail; " + script, "bash"};
    command.insert(command.end(), words.begin(), words.end());
    return command;
}

// The password in a file only its owner reads (mode 0600), as corvane-cli --password-file
// expects one, with a newline after it.
void writePasswordFile(const fs::path& file)
{
    fs::remove(file);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("password file");
        std::exit(1);
    }
    const std::string line = std::string(asText(kPassword)) + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) {
        std::exit(1);
    }
}

// Each run starts without the outputs of the one before, so that no side pays for truncating
// or replacing a large file the other did not have.
Side fresh(Side side, std::vector<fs::path> outputs)
{
    side.prepare = [outputs = std::move(outputs)] {
        for (const fs::path& output : outputs) {
            fs::remove_all(output);
        }
    };
    return side;
}

// A side that runs one command as it is (rather than a child of this program).
Side command(std::vector<std::string> words)
{
    return Side{"", [] {},
                [words = std::move(words)] {
                    return runCommands({words});
                }};
}

// Stream rows: corvane-cli encrypt and decrypt on a large file from a file and through a pipe,
// beside the password peers doing the same and beside `cat`, all outputs made durable.
void streamRows(const fs::path& work, std::uint64_t size)
{
    const fs::path plain = work / "stream.plain";
    const fs::path image = work / "stream.cvd";
    const fs::path back = work / "stream.back";
    const fs::path sealed = work / "stream.sealed";
    const fs::path sealed7z = work / "stream.sealed.7z";
    const fs::path opened = work / "stream.opened";
    const fs::path openedFolder = work / "stream.opened.folder";
    const fs::path passwordFile = work / "stream.password";
    const fs::path gpgHome = work / "stream.gnupg";
    const std::string password(asText(kPassword));
    makeRandomFile(plain, size);
    writePasswordFile(passwordFile);
    fs::create_directories(gpgHome);
    fs::permissions(gpgHome, fs::perms::owner_all, fs::perm_options::replace);

    const std::vector<std::string> ourCommand{cli, "-q", "--force", "--password-file",
                                              passwordFile};
    const auto with = [](std::vector<std::string> command,
                         std::initializer_list<std::string> more) {
        command.insert(command.end(), more);
        return command;
    };
    const auto syncOf = [&work](const fs::path& file) {
        return std::vector<std::string>{"sync", file, work};
    };
    // "$@" after a pipe: the command's own words follow the script's two files.
    const auto piped = [](const fs::path& from, const fs::path& to,
                          const std::vector<std::string>& command) {
        std::vector<std::string> words{from, to};
        words.insert(words.end(), command.begin(), command.end());
        return shell("f=$1 t=$2; shift 2; cat \"$f\" | \"$@\" > \"$t\"", words);
    };
    if (runCommands({with(ourCommand, {"encrypt", plain, "-o", image})}).ok == false) {
        std::printf("| corvane-cli encrypt failed: no stream rows\n");
        return;
    }

    const std::vector<std::string> gpg{
        "gpg",       "--homedir",         gpgHome,           "--batch",  "--yes",
        "--quiet",   "--no-symkey-cache", "--pinentry-mode", "loopback", "--passphrase-file",
        passwordFile};
    const std::vector<std::string> openssl{
        "openssl", "enc",    "-aes-256-cbc", "-pbkdf2",
        "-iter",   "600000", "-pass",        "file:" + passwordFile.string()};
    const std::vector<std::string> ccrypt{"ccrypt", "-k", passwordFile};
    const std::vector<std::string> sevenZip{"7z",      "a",    "-bd", "-y", "-p" + password,
                                            "-mhe=on", "-mx=0"};
    const std::vector<std::string> sevenZipOpen{"7z", "x", "-bd", "-y", "-p" + password};

    struct Peer
    {
        Side encryptFile;
        Side encryptPipe;
        Side decryptFile;
        Side decryptPipe;
        std::function<void()> makeSealed; // the peer's encrypted file to decrypt, made once
    };
    std::vector<Peer> peers;
    peers.push_back({fresh(terminalPeer("age -p (file), sync", {"age", "-p", "-o", sealed, plain},
                                        syncOf(sealed)),
                           {sealed}),
                     fresh(terminalPeer("cat | age -p > out, sync",
                                        piped(plain, sealed, {"age", "-p"}), syncOf(sealed)),
                           {sealed}),
                     fresh(terminalPeer("age -d (file), sync", {"age", "-d", "-o", opened, sealed},
                                        syncOf(opened)),
                           {opened}),
                     fresh(terminalPeer("cat | age -d > out, sync",
                                        piped(sealed, opened, {"age", "-d"}), syncOf(opened)),
                           {opened}),
                     [=] {
                         fs::remove(sealed);
                         runInTerminal({"age", "-p", "-o", sealed, plain}, password);
                     }});
    peers.push_back(
        {fresh(
             peer("gpg -c (file), sync", {with(gpg, {"-c", "-o", sealed, plain}), syncOf(sealed)}),
             {sealed}),
         fresh(peer("cat | gpg -c > out, sync",
                    {piped(plain, sealed, with(gpg, {"-c", "-o", "-"})), syncOf(sealed)}),
               {sealed}),
         fresh(
             peer("gpg -d (file), sync", {with(gpg, {"-d", "-o", opened, sealed}), syncOf(opened)}),
             {opened}),
         fresh(peer("cat | gpg -d > out, sync",
                    {piped(sealed, opened, with(gpg, {"-d", "-o", "-"})), syncOf(opened)}),
               {opened}),
         [=] {
             fs::remove(sealed);
             runCommands({with(gpg, {"-c", "-o", sealed, plain})}, {}, true);
         }});
    // 7z seeks in its archive: the archive is a file on both pipe rows, the other end a pipe.
    peers.push_back({fresh(peer("7z a -p -mhe=on -mx=0 (file), sync",
                                {with(sevenZip, {sealed7z, plain}), syncOf(sealed7z)}),
                           {sealed7z}),
                     fresh(peer("cat | 7z a -si (archive a file), sync",
                                {shell("cat \"$1\" | \"${@:3}\" \"$2\"",
                                       with({plain, sealed7z},
                                            {"7z", "a", "-bd", "-y", "-p" + password, "-mhe=on",
                                             "-mx=0", "-si" + plain.filename().string()})),
                                 syncOf(sealed7z)}),
                           {sealed7z}),
                     fresh(peer("7z x -p (file), sync",
                                {with(sevenZipOpen, {"-o" + openedFolder.string(), sealed7z}),
                                 {"sync", openedFolder / plain.filename(), openedFolder}}),
                           {openedFolder}),
                     fresh(peer("7z x -so > out (archive a file), sync",
                                {shell("\"${@:2}\" > \"$1\"",
                                       with({opened}, {"7z", "x", "-bd", "-y", "-p" + password,
                                                       "-so", sealed7z})),
                                 syncOf(opened)}),
                           {opened}),
                     [=] {
                         fs::remove(sealed7z);
                         runCommands({with(sevenZip, {sealed7z, plain})}, {}, true);
                     }});
    peers.push_back(
        {fresh(peer("openssl enc -pbkdf2 (file), sync",
                    {with(openssl, {"-e", "-in", plain, "-out", sealed}), syncOf(sealed)}),
               {sealed}),
         fresh(peer("cat | openssl enc -pbkdf2 > out, sync",
                    {piped(plain, sealed, with(openssl, {"-e"})), syncOf(sealed)}),
               {sealed}),
         fresh(peer("openssl enc -d -pbkdf2 (file), sync",
                    {with(openssl, {"-d", "-in", sealed, "-out", opened}), syncOf(opened)}),
               {opened}),
         fresh(peer("cat | openssl enc -d > out, sync",
                    {piped(sealed, opened, with(openssl, {"-d"})), syncOf(opened)}),
               {opened}),
         [=] {
             fs::remove(sealed);
             runCommands({with(openssl, {"-e", "-in", plain, "-out", sealed})}, {}, true);
         }});
    // ccrypt is a filter: "from a file" gives it the files as its standard input and output.
    const auto redirected = [](const fs::path& from, const fs::path& to,
                               const std::vector<std::string>& command) {
        std::vector<std::string> words{from, to};
        words.insert(words.end(), command.begin(), command.end());
        return shell("f=$1 t=$2; shift 2; \"$@\" < \"$f\" > \"$t\"", words);
    };
    peers.push_back({fresh(peer("ccrypt -e < in > out, sync",
                                {redirected(plain, sealed, with(ccrypt, {"-e"})), syncOf(sealed)}),
                           {sealed}),
                     fresh(peer("cat | ccrypt -e > out, sync",
                                {piped(plain, sealed, with(ccrypt, {"-e"})), syncOf(sealed)}),
                           {sealed}),
                     fresh(peer("ccrypt -d < in > out, sync",
                                {redirected(sealed, opened, with(ccrypt, {"-d"})), syncOf(opened)}),
                           {opened}),
                     fresh(peer("cat | ccrypt -d > out, sync",
                                {piped(sealed, opened, with(ccrypt, {"-d"})), syncOf(opened)}),
                           {opened}),
                     [=] {
                         fs::remove(sealed);
                         runCommands({redirected(plain, sealed, with(ccrypt, {"-e"}))}, {}, true);
                     }});
    // The machine's own cost of moving the bytes: cat, from the file ours reads in each direction.
    const auto catFile = [&](const fs::path& from) {
        return fresh(peer("cat in > out, sync",
                          {shell("cat \"$1\" > \"$2\"", {from, opened}), syncOf(opened)}),
                     {opened});
    };
    const auto catPipe = [&](const fs::path& from) {
        return fresh(
            peer("cat in | cat > out, sync", {piped(from, opened, {"cat"}), syncOf(opened)}),
            {opened});
    };

    const std::string mib = std::to_string(size / kMiB) + " MiB";
    const Side encryptFile =
        fresh(command(with(ourCommand, {"encrypt", plain, "-o", sealed})), {sealed});
    const Side encryptPipe =
        fresh(Side{"",
                   {},
                   [=] {
                       return runCommands(
                           {piped(plain, sealed, with(ourCommand, {"encrypt", "-", "-o", "-"})),
                            syncOf(sealed)});
                   }},
              {sealed});
    const Side decryptFile =
        fresh(command(with(ourCommand, {"decrypt", image, "-o", back})), {back});
    const Side decryptPipe =
        fresh(Side{"",
                   {},
                   [=] {
                       return runCommands(
                           {piped(image, back, with(ourCommand, {"decrypt", "-", "-o", "-"})),
                            syncOf(back)});
                   }},
              {back});
    const std::string encryptFileName = "cli encrypt " + mib + " in -o out";
    const std::string encryptPipeName = "cat | cli encrypt " + mib + " - -o - >out, sync";
    const std::string decryptFileName = "cli decrypt " + mib + " in -o out";
    const std::string decryptPipeName = "cat | cli decrypt " + mib + " - -o - >out, sync";
    for (const Peer& p : peers) {
        printRow(encryptFileName, encryptFile, p.encryptFile);
    }
    printRow(encryptFileName, encryptFile, catFile(plain));
    for (const Peer& p : peers) {
        printRow(encryptPipeName, encryptPipe, p.encryptPipe);
    }
    printRow(encryptPipeName, encryptPipe, catPipe(plain));
    fs::remove(sealed);
    fs::remove(sealed7z);
    for (const Peer& p : peers) {
        p.makeSealed();
        printRow(decryptFileName, decryptFile, p.decryptFile);
        printRow(decryptPipeName, decryptPipe, p.decryptPipe);
        fs::remove(sealed);
        fs::remove(sealed7z);
    }
    printRow(decryptFileName, decryptFile, catFile(image));
    printRow(decryptPipeName, decryptPipe, catPipe(image));
    runCommands({{"gpgconf", "--homedir", gpgHome, "--kill", "gpg-agent"}}, {}, true);
    for (const fs::path& file : {plain, image, back, opened, openedFolder}) {
        fs::remove_all(file);
    }
}

// Starts words with in and out (when not negative) as its standard input and output; 0 when it
// could not start.
pid_t spawnWith(std::vector<std::string> words, int in, int out)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    }
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
}

// Waits for pid: its peak resident MiB, or a negative value when it did not end well.
double peakOfProcess(pid_t pid)
{
    int status = 0;
    rusage usage{};
    if (pid == 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The peak resident MiB of command alone (not of the program feeding it): its standard input
// the output of feeder through a pipe, or nothing when feeder is empty; its standard output
// thrown away. Negative when either failed.
double peakOf(const std::vector<std::string>& command, const std::vector<std::string>& feeder)
{
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pipeFds[2] = {-1, -1};
    if (sink < 0 || (!feeder.empty() && ::pipe2(pipeFds, O_CLOEXEC) != 0)) {
        return -1;
    }
    const pid_t feeding = feeder.empty() ? 0 : spawnWith(feeder, -1, pipeFds[1]);
    const pid_t measured = spawnWith(command, pipeFds[0], sink);
    for (const int fd : {pipeFds[0], pipeFds[1], sink}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    const double peak = peakOfProcess(measured);
    if (!feeder.empty() && peakOfProcess(feeding) < 0) {
        return -1;
    }
    return peak;
}

// Memory rows: corvane-cli's peak resident memory on a large input beside a small one, from
// files and through standard input, in both directions. Streaming keeps the two close.
void memoryRows(const fs::path& work)
{
    constexpr std::uint64_t kSmall = kMiB;
    constexpr std::uint64_t kLarge = std::uint64_t{4} * 1024 * kMiB;
    constexpr double kTargetMiB = 8;
    const fs::path passwordFile = work / "memory.password";
    const fs::path image = work / "memory.cvd";
    const fs::path back = work / "memory.back";
    writePasswordFile(passwordFile);
    const std::vector<std::string> ourCommand{cli, "-q", "--force", "--password-file",
                                              passwordFile};
    const auto with = [&ourCommand](std::initializer_list<std::string> more) {
        std::vector<std::string> command(ourCommand);
        command.insert(command.end(), more);
        return command;
    };

    struct Case
    {
        std::string name;
        std::function<double(std::uint64_t size, const fs::path& plain)> peak;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"encrypt in -o out (sparse file in)", [&](std::uint64_t, const fs::path& plain) {
             return peakOf(with({"encrypt", plain, "-o", image}), {});
         }});
    cases.push_back(
        {"head -c N /dev/zero | encrypt - -o -", [&](std::uint64_t size, const fs::path&) {
             return peakOf(with({"encrypt", "-", "-o", "-"}),
                           {"head", "-c", std::to_string(size), "/dev/zero"});
         }});
    cases.push_back({"decrypt in -o out", [&](std::uint64_t, const fs::path&) {
                         return peakOf(with({"decrypt", image, "-o", back}), {});
                     }});
    cases.push_back({"cat in | decrypt - -o -", [&](std::uint64_t, const fs::path&) {
                         return peakOf(with({"decrypt", "-", "-o", "-"}), {"cat", image});
                     }});

    std::vector<std::array<std::vector<double>, 2>> peaks(cases.size()); // at kSmall, kLarge
    const std::uint64_t sizes[] = {kSmall, kLarge};
    for (int i = 0; i < runs; ++i) {
        for (int s = 0; s < 2; ++s) {
            const fs::path plain = work / ("memory.plain" + std::to_string(s));
            if (!fs::exists(plain)) {
                std::ofstream{plain};
                fs::resize_file(plain, sizes[s]); // a hole: it reads as zeros from no disk
            }
            for (std::size_t c = 0; c < cases.size(); ++c) {
                const double peak = cases[c].peak(sizes[s], plain);
                if (peak >= 0) {
                    peaks[c][s].push_back(peak);
                }
            }
            fs::remove(back);
        }
    }
    std::printf("\nPeak resident memory of corvane-cli, medians of %d runs (target: 4 GiB within "
                "%.0f MiB of 1 MiB):\n\n",
                runs, kTargetMiB);
    std::printf("| %-44s | %12s | %12s | %12s | %-12s |\n", "corvane-cli", "peak 1 MiB",
                "peak 4 GiB", "difference", "within target");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(14, '-').c_str(),
                std::string(15, '-').c_str());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& name = cases[i].name;
        const auto& [atSmall, atLarge] = peaks[i];
        if (atSmall.empty() || atLarge.empty()) {
            std::printf("| %-44s | failed (runs done: %zu at 1 MiB, %zu at 4 GiB)\n", name.c_str(),
                        atSmall.size(), atLarge.size());
            continue;
        }
        const double small = median(atSmall);
        const double large = median(atLarge);
        std::printf("| %-44s | %8.1f MiB | %8.1f MiB | %+8.1f MiB | %-13s |\n", name.c_str(), small,
                    large, large - small, large - small <= kTargetMiB ? "yes" : "NO");
        const std::size_t failures =
            static_cast<std::size_t>(2 * runs) - atSmall.size() - atLarge.size();
        if (failures > 0) {
            std::printf("|   (failed runs: %zu)\n", failures);
        }
    }
    std::fflush(stdout);
    for (const fs::path& file : {image, back, work / "memory.plain0", work / "memory.plain1"}) {
        fs::remove(file);
    }
}

int parent(const std::string& filter, std::optional<int> runsGiven, std::uint64_t streamSize)
{
    runs = runsGiven.value_or(5);
    const std::regex wanted(filter);
    const auto want = [&wanted](const char* group) {
        return std::regex_search(group, wanted);
    };
    const fs::path work = fs::current_path() / "compare.work";
    fs::remove_all(work);
    fs::create_directories(work);

    std::printf(
        "Medians of %d runs each (%d in stream and memory rows), ours and the reference\n"
        "alternating, in this one run: only the ratios carry to another moment or machine. Time\n"
        "rows: wall time, ratio ours/reference (lower is better), and the processes' CPU time\n"
        "(user + system), which a busy machine disturbs less. Speed rows: MB/s of processor time\n"
        "on both sides (openssl speed counts so), ratio ours/reference (higher is better).\n"
        "Peak: resident MiB of the processes (of a pipeline, its largest process).\n\n",
        runs, runsGiven.value_or(3));

    if (want("file")) {
        const fs::path plain = work / "plain.bin";
        const fs::path image = work / "plain.cvn";
        const fs::path back = work / "back.bin";
        makeFiles(work / "one", 1, kFileTabSize);
        fs::rename(work / "one" / "file0", plain);
        runCommands({{program, "--child", "file-encrypt", plain, image}});

        // The peers read the password from a file where they can; 7z takes it as an argument.
        const std::string password(asText(kPassword));
        const fs::path passwordFile = work / "password.txt";
        std::ofstream(passwordFile) << password << '\n';
        const fs::path gpgHome = work / "gnupg";
        fs::create_directories(gpgHome);
        fs::permissions(gpgHome, fs::perms::owner_all, fs::perm_options::replace);
        const std::vector<std::string> gpg{
            "gpg",       "--homedir",         gpgHome,           "--batch",  "--yes",
            "--quiet",   "--no-symkey-cache", "--pinentry-mode", "loopback", "--passphrase-file",
            passwordFile};
        const auto with = [](std::vector<std::string> command,
                             std::initializer_list<std::string> more) {
            command.insert(command.end(), more);
            return command;
        };
        const fs::path sealed = work / "peer.sealed";
        const fs::path opened = work / "peer.opened";
        const fs::path openedFolder = work / "peer.folder";
        const std::vector<std::string> syncSealed{"sync", sealed, work};
        const std::vector<std::string> syncOpened{"sync", opened, work};
        const std::string opensslPass = "file:" + passwordFile.string();
        const std::vector<std::string> openssl{"openssl", "enc",    "-aes-256-cbc", "-pbkdf2",
                                               "-iter",   "600000", "-pass",        opensslPass};
        // ccrypt works as a filter here, so that it neither renames nor asks.
        const auto ccrypt = [&passwordFile](const std::string& mode, const fs::path& from,
                                            const fs::path& to) {
            return std::vector<std::string>{
                "sh",         "-c", "exec ccrypt " + mode + " -k \"$0\" < \"$1\" > \"$2\"",
                passwordFile, from, to};
        };

        struct Peer
        {
            Side encrypt;
            Side decrypt;
            std::function<void()> makeSealed; // the peer's file to decrypt, made once
        };
        std::vector<Peer> peers;
        peers.push_back({terminalPeer("age -p, then sync (file, folder)",
                                      {"age", "-p", "-o", sealed, plain}, syncSealed),
                         terminalPeer("age -d, then sync (file, folder)",
                                      {"age", "-d", "-o", opened, sealed}, syncOpened),
                         [&] {
                             runInTerminal({"age", "-p", "-o", sealed, plain}, password);
                         }});
        peers.push_back({peer("gpg -c, then sync (file, folder)",
                              {with(gpg, {"-c", "-o", sealed, plain}), syncSealed}),
                         peer("gpg -d, then sync (file, folder)",
                              {with(gpg, {"-d", "-o", opened, sealed}), syncOpened}),
                         [&] {
                             runCommands({with(gpg, {"-c", "-o", sealed, plain})}, {}, true);
                         }});
        const std::vector<std::string> sevenZip{
            "7z", "a", "-bd", "-y", "-p" + password, "-mhe=on", "-mx=0", sealed.string() + ".7z",
            plain};
        Side sevenZipEncrypt = peer("7z a -p -mhe=on -mx=0, then sync",
                                    {sevenZip, {"sync", sealed.string() + ".7z", work}});
        // 7z adds to an archive that exists: each run starts without one.
        sevenZipEncrypt.prepare = [sealed] {
            fs::remove(sealed.string() + ".7z");
        };
        peers.push_back({sevenZipEncrypt,
                         peer("7z x -p, then sync (file, folder)",
                              {{"7z", "x", "-bd", "-y", "-p" + password,
                                "-o" + openedFolder.string(), sealed.string() + ".7z"},
                               {"sync", openedFolder / plain.filename(), openedFolder}}),
                         [&] {
                             fs::remove(sealed.string() + ".7z");
                             runCommands({sevenZip}, {}, true);
                         }});
        peers.push_back(
            {peer("openssl enc -pbkdf2 -iter 600000, sync",
                  {with(openssl, {"-e", "-in", plain, "-out", sealed}), syncSealed}),
             peer("openssl enc -d -pbkdf2 -iter 600000, sync",
                  {with(openssl, {"-d", "-in", sealed, "-out", opened}), syncOpened}),
             [&] {
                 runCommands({with(openssl, {"-e", "-in", plain, "-out", sealed})}, {}, true);
             }});
        peers.push_back(
            {peer("ccrypt -e, then sync (file, folder)", {ccrypt("-e", plain, sealed), syncSealed}),
             peer("ccrypt -d, then sync (file, folder)",
                  {ccrypt("-d", sealed, opened), syncOpened}),
             [&] {
                 runCommands({ccrypt("-e", plain, sealed)}, {}, true);
             }});

        const Side fileEncrypt = ours("", {"file-encrypt", plain, image});
        const Side fileDecrypt = ours("", {"file-decrypt", image, back});
        for (Peer& p : peers) {
            printRow("file tab encrypt 100 MiB, whole process", fileEncrypt, p.encrypt);
        }
        for (Peer& p : peers) {
            p.makeSealed();
            printRow("file tab decrypt 100 MiB, whole process", fileDecrypt, p.decrypt);
        }
        printRow("file tab encrypt, no hashes",
                 ours("", {"file-encrypt-warm", plain, image}, Side::Figure::PrintedSeconds),
                 peers.front().encrypt);
        peers.front().makeSealed();
        printRow("file tab decrypt, no hashes",
                 ours("", {"file-decrypt-warm", image, back}, Side::Figure::PrintedSeconds),
                 peers.front().decrypt);
        runCommands({{"gpgconf", "--homedir", gpgHome, "--kill", "gpg-agent"}}, {}, true);
    }
    if (want("buffer")) {
        const Side ourDefault = ours("", {"buffer", "default"}, Side::Figure::PrintedRate);
        const Side ourTables = ours("", {"buffer", "tables"}, Side::Figure::PrintedRate);
        printRow("encryptBuffer 100 MiB, default path", ourDefault,
                 opensslSpeed("openssl speed aes-256-ecb, AES-NI", ""));
        printRow("encryptBuffer 100 MiB, tables forced", ourTables,
                 opensslSpeed("openssl, AES-NI+SSSE3 masked (tables)", "~0x200020200000000"));
        printRow("encryptBuffer 100 MiB, tables forced", ourTables,
                 opensslSpeed("openssl, AES-NI masked (SSSE3 code)", "~0x200000200000000"));
    }
    if (want("folder")) {
        const fs::path in = work / "folder.in";
        const fs::path out = work / "folder.out";
        const fs::path copy = work / "folder.copy";
        makeFiles(in, kSmallFiles, kSmallFileSize);
        Side ourRun = ours("", {"folder-encrypt", in, out});
        ourRun.prepare = [out] {
            fs::remove_all(out);
            fs::create_directories(out);
        };
        Side copyRun =
            peer("cp -r + sync (each file, folder)", {{"cp", "-r", in, copy}, syncFolder(copy)});
        copyRun.prepare = [copy] {
            fs::remove_all(copy);
        };
        Side copyOneSync = peer("cp -r + one sync", {{"cp", "-r", in, copy}, {"sync"}});
        copyOneSync.prepare = copyRun.prepare;
        printRow("folder standard encrypt 1000 x 64 KiB", ourRun, copyRun);
        printRow("folder standard encrypt 1000 x 64 KiB", ourRun, copyOneSync);

        // Files another process wrote, as every run meets them: the run derives their key.
        const fs::path back = work / "folder.back";
        Side ourDecrypt = ours("", {"folder-decrypt", out, back});
        ourDecrypt.prepare = [back] {
            fs::remove_all(back);
            fs::create_directories(back);
        };
        printRow("folder standard decrypt 1000 x 64 KiB", ourDecrypt, copyRun);
        printRow("folder standard decrypt 1000 x 64 KiB", ourDecrypt, copyOneSync);
    }
    if (want("batch")) {
        const fs::path root = work / "batch";
        const BatchFolders folders = batchFolders(root);
        ensureBatchFolders(folders);
        makeFiles(folders.plain, kSmallFiles, kSmallFileSize);
        const fs::path copy = work / "batch.copy";
        Side ourRun = ours("", {"batch-encrypt", root});
        ourRun.prepare = [folders] {
            fs::remove_all(folders.encrypted);
            fs::create_directories(folders.encrypted);
        };
        Side copyRun = peer("cp -r + sync (each file, folder)",
                            {{"cp", "-r", folders.plain, copy}, syncFolder(copy)});
        copyRun.prepare = [copy] {
            fs::remove_all(copy);
        };
        Side copyOneSync = peer("cp -r + one sync", {{"cp", "-r", folders.plain, copy}, {"sync"}});
        copyOneSync.prepare = copyRun.prepare;
        printRow("vanfold encrypt 1000 x 64 KiB", ourRun, copyRun);
        printRow("vanfold encrypt 1000 x 64 KiB", ourRun, copyOneSync);

        Side ourDecrypt = ours("", {"batch-decrypt", root});
        ourDecrypt.prepare = [folders] {
            fs::remove_all(folders.plain);
            fs::create_directories(folders.plain);
        };
        printRow("vanfold decrypt 1000 x 64 KiB", ourDecrypt, copyRun);
        printRow("vanfold decrypt 1000 x 64 KiB", ourDecrypt, copyOneSync);
    }
    if (want("fast")) {
        const fs::path original = work / "fast.orig";
        const fs::path folder = work / "fast";
        const fs::path file = folder / "file0";
        const fs::path copy = work / "fast.copy";
        makeFiles(folder, 1, kFastFileSize);
        fs::copy_file(file, original);
        const auto fresh = [original, file] {
            fs::copy_file(original, file, fs::copy_options::overwrite_existing);
        };
        Side ourRun = ours("", {"fast-encrypt", folder});
        ourRun.prepare = fresh;
        Side copyRun =
            peer("cp + sync + mv", {{"cp", file, copy}, {"sync", copy}, {"mv", copy, file}});
        copyRun.prepare = fresh;
        printRow("fast mode encrypt 100 MiB, whole process", ourRun, copyRun);
    }
    runs = runsGiven.value_or(3);
    if (want("stream")) {
        streamRows(work, streamSize);
    }
    if (want("memory")) {
        memoryRows(work);
    }
    fs::remove_all(work);
    return 0;
}

} // namespace
} // namespace corvane::bench

int main(int argc, char** argv)
{
    using namespace corvane::bench;
    program = std::filesystem::canonical("/proc/self/exe");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--child") {
        return child({args.begin() + 1, args.end()});
    }
    // The stream and memory rows take minutes: they run only when the filter names them.
    std::string filter = "file|buffer|folder|batch|fast";
    std::optional<int> runsGiven;
    std::uint64_t streamSize = 1024 * kMiB;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) {
            runsGiven = std::max(1, std::atoi(args[++i].c_str()));
        } else if (args[i] == "--stream-size" && i + 1 < args.size()) {
            streamSize =
                std::max<std::uint64_t>(1, std::strtoull(args[++i].c_str(), nullptr, 10)) * kMiB;
        } else {
            filter = args[i];
        }
    }
    return parent(filter, runsGiven, streamSize);
}
