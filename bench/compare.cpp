// corvane_compare: our operations beside a reference program doing comparable work, in one run
// on one machine, as ratios. Each row runs ours and the reference alternately (A B A B ...),
// every run a whole process, and reports medians of wall time and peak resident memory.
//
// Only the ratios carry: absolute times move with whatever else the machine is doing.
//
//   corvane_compare [--runs N] [row-filter]      (rows: file, buffer, folder, fast, batch)
//
// The file rows set ours against programs that protect a file with a password: age -p (its
// passphrase typed into a pseudo-terminal, as a person would), gpg -c, 7z with encrypted
// headers and no compression, openssl enc with PBKDF2 and ccrypt. Ours makes its output durable
// (fsync of the file, then of its folder), so every peer is followed by a sync of its output
// and folder. Folder rows are set against cp -r followed by a sync of every file, and by one
// plain sync.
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
int runs = 5;

void printRow(const std::string& name, const Side& ours, const Side& peer)
{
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

int parent(const std::string& filter)
{
    const std::regex wanted(filter);
    const auto want = [&wanted](const char* group) {
        return std::regex_search(group, wanted);
    };
    const fs::path work = fs::current_path() / "compare.work";
    fs::remove_all(work);
    fs::create_directories(work);

    std::printf(
        "Medians of %d runs each, ours and the reference alternating, in this one run: only the\n"
        "ratios carry to another moment or machine. Time rows: wall time, ratio ours/reference\n"
        "(lower is better), and the processes' CPU time (user + system), which a busy machine\n"
        "disturbs less. Speed rows: MB/s of processor time on both sides (openssl speed counts\n"
        "so), ratio ours/reference (higher is better). Peak: resident MiB of the processes.\n\n",
        runs);
    std::printf("| %-44s | %12s | %-38s | %12s | %-14s | %-24s | %7s | %7s |\n", "ours", "median",
                "reference", "median", "ratio", "CPU ours / ref", "peak us", "peak ref");
    std::printf(
        "|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(14, '-').c_str(),
        std::string(40, '-').c_str(), std::string(14, '-').c_str(), std::string(16, '-').c_str(),
        std::string(26, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str());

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
    std::string filter = ".";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) {
            runs = std::max(1, std::atoi(args[++i].c_str()));
        } else {
            filter = args[i];
        }
    }
    return parent(filter);
}
