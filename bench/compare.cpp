// corvane_compare: our operations beside a reference program doing comparable work, in one run
// on one machine, as ratios. Each row runs ours and the reference alternately (A B A B ...),
// every run a whole process, and reports medians of wall time and peak resident memory.
//
// Only the ratios carry: absolute times move with whatever else the machine is doing.
//
//   corvane_compare [--runs N] [--stream-size MiB] [--baseline PROGRAM] [row-filter]
//
// Rows: file, buffer, folder, batch, fast (the default), stream and memory (only when the filter
// names them, e.g. `stream`, `memory` or `.` for all: they take several minutes). Without
// --runs, the default rows take medians of 5 runs, stream and memory rows of 3. With --baseline,
// the filter `baseline` sets the whole operations of the file, fast, folder and batch rows
// against the same operations of PROGRAM, a corvane_compare of another build (an older commit):
// a change is measured against what came before in one run.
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
// (it seeks in it), so its pipe rows pipe the other end only; two more rows set ours in that same
// position (a pipe in and a file out, a file in and a pipe out). The memory rows give the peak
// resident memory of corvane-cli encrypt and decrypt at 4 GiB beside its peak at 1 MiB.
//
// Each group of rows is a table: its rows name our side and the reference, and a small runner
// (compare_runner.h) runs both alternately and prints the medians and ratios of each row.
//
// Our side runs as a child of this program (`corvane_compare --child <operation> ...`), so it
// pays for its process start and its password hashes as a user's run does. Rows marked
// "no hashes" time the same operation inside the child with keys whose hashes are done: the
// work that remains when the hashing is set aside.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_crypt.h"
#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/memory_use.h"
#include "common/write_result.h"
#include "compare_runner.h"
#include "folder/folder_crypt.h"
#include "format/file_image.h"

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

// As the file tab does it (bench_support's fileTabEncrypt and fileTabDecrypt), unless keys are
// given with their hashes done: the operation makes its own keys for encryption, so with keys
// given the same stages run in memory.
bool fileEncrypt(const fs::path& from, const fs::path& to, BlockCipher& cipher,
                 PasswordKeys* derived = nullptr)
{
    if (!derived) {
        return fileTabEncrypt(from, to, kPassword, cipher);
    }
    FileContent content = readWholeFile(from, kLargestFrameAContent);
    if (content.status != ReadStatus::Ok) {
        return false;
    }
    const ByteSet image = encryptFrameAImage(std::move(content.bytes), *derived, cipher, 1);
    const ByteView parts[] = {image};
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
        return fileTabDecrypt(args.at(1), args.at(2), kPassword, cipher) ? 0 : 1;
    }
    if (op == "file-encrypt-warm") {
        PasswordKeys keys = frameAEncryptionKeys(kPassword);
        (void)keys.checkBlock();
        return timedTwice([&] { return fileEncrypt(args.at(1), args.at(2), cipher, &keys); });
    }
    if (op == "file-decrypt-warm") {
        PasswordKeys keys = frameADecryptionKeys(kPassword, args.at(1));
        (void)keys.checkBlock();
        return timedTwice(
            [&] { return fileTabDecrypt(args.at(1), args.at(2), kPassword, cipher, &keys); });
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
// The parent: the sides of the rows, and the tables of rows of each group.

constexpr const char* kCliPath = CORVANE_CLI_PATH;

// This program, which runs our side as its child.
const std::string& thisProgram()
{
    static const std::string path = fs::canonical("/proc/self/exe");
    return path;
}

// The rows of one group, and what to do once they have all run (stop a daemon, remove files).
struct RowTable
{
    std::vector<Row> rows;
    std::function<void()> done = [] {
    };
};

std::vector<std::string> with(std::vector<std::string> command,
                              std::initializer_list<std::string> more)
{
    command.insert(command.end(), more);
    return command;
}

std::vector<std::string> with(std::vector<std::string> command,
                              const std::vector<std::string>& more)
{
    command.insert(command.end(), more.begin(), more.end());
    return command;
}

// Our side: the operation run by a child of this program, or of another build's (baseline).
Side ours(std::vector<std::string> arguments, Side::Figure figure = Side::Figure::WallSeconds,
          const std::string& program = thisProgram())
{
    arguments.insert(arguments.begin(), {program, "--child"});
    return Side{"", [] {}, [arguments] { return runCommands({arguments}); }, figure};
}

Side peer(const std::string& label, std::vector<std::vector<std::string>> commands,
          std::vector<std::string> environment = {})
{
    return Side{label, [] {},
                [commands, environment] { return runCommands(commands, environment, true); },
                Side::Figure::WallSeconds};
}

// A side whose runs each start afresh: prepare first, then the side's own preparation.
Side preparedBy(Side side, std::function<void()> prepare)
{
    side.prepare = [prepare = std::move(prepare), own = side.prepare] {
        prepare();
        own();
    };
    return side;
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
    return preparedBy(std::move(side), [outputs = std::move(outputs)] {
        for (const fs::path& output : outputs) {
            fs::remove_all(output);
        }
    });
}

// A side that runs commands as they are (rather than a child of this program), its output shown.
Side command(std::vector<std::vector<std::string>> commands)
{
    return Side{"", [] {},
                [commands = std::move(commands)] {
                    return runCommands(commands);
                }};
}

// A reference program that protects a file with a password: how it encrypts and decrypts, and
// how its encrypted file is made for its decryption rows.
struct PasswordPeer
{
    Side encrypt;
    Side decrypt;
    std::function<void()> makeSealed;
};

// File rows: the file tab's whole operation on 100 MiB against each password peer, then the
// same with the password hashes set aside.
RowTable fileRows(const fs::path& work)
{
    const fs::path plain = work / "plain.bin";
    const fs::path image = work / "plain.cvn";
    const fs::path back = work / "back.bin";
    makeFiles(work / "one", 1, kFileTabSize);
    fs::rename(work / "one" / "file0", plain);
    runCommands({{thisProgram(), "--child", "file-encrypt", plain, image}});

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
    const fs::path sealed = work / "peer.sealed";
    const fs::path sealed7z = sealed.string() + ".7z";
    const fs::path opened = work / "peer.opened";
    const fs::path openedFolder = work / "peer.folder";
    const std::vector<std::string> syncSealed{"sync", sealed, work};
    const std::vector<std::string> syncOpened{"sync", opened, work};
    const std::vector<std::string> openssl{
        "openssl", "enc",    "-aes-256-cbc", "-pbkdf2",
        "-iter",   "600000", "-pass",        "file:" + passwordFile.string()};
    // ccrypt works as a filter here, so that it neither renames nor asks.
    const auto ccrypt = [passwordFile](const std::string& mode, const fs::path& from,
                                       const fs::path& to) {
        return std::vector<std::string>{
            "sh",         "-c", "exec ccrypt " + mode + " -k \"$0\" < \"$1\" > \"$2\"",
            passwordFile, from, to};
    };
    const std::vector<std::string> sevenZip{"7z",      "a",     "-bd",    "-y", "-p" + password,
                                            "-mhe=on", "-mx=0", sealed7z, plain};

    const std::vector<PasswordPeer> peers{
        {terminalPeer("age -p, then sync (file, folder)", {"age", "-p", "-o", sealed, plain},
                      syncSealed),
         terminalPeer("age -d, then sync (file, folder)", {"age", "-d", "-o", opened, sealed},
                      syncOpened),
         [=] {
             runInTerminal({"age", "-p", "-o", sealed, plain}, password);
         }},
        {peer("gpg -c, then sync (file, folder)",
              {with(gpg, {"-c", "-o", sealed, plain}), syncSealed}),
         peer("gpg -d, then sync (file, folder)",
              {with(gpg, {"-d", "-o", opened, sealed}), syncOpened}),
         [=] {
             runCommands({with(gpg, {"-c", "-o", sealed, plain})}, {}, true);
         }},
        // 7z adds to an archive that exists: each run starts without one.
        {preparedBy(peer("7z a -p -mhe=on -mx=0, then sync", {sevenZip, {"sync", sealed7z, work}}),
                    [sealed7z] { fs::remove(sealed7z); }),
         peer("7z x -p, then sync (file, folder)",
              {{"7z", "x", "-bd", "-y", "-p" + password, "-o" + openedFolder.string(), sealed7z},
               {"sync", openedFolder / plain.filename(), openedFolder}}),
         [=] {
             fs::remove(sealed7z);
             runCommands({sevenZip}, {}, true);
         }},
        {peer("openssl enc -pbkdf2 -iter 600000, sync",
              {with(openssl, {"-e", "-in", plain, "-out", sealed}), syncSealed}),
         peer("openssl enc -d -pbkdf2 -iter 600000, sync",
              {with(openssl, {"-d", "-in", sealed, "-out", opened}), syncOpened}),
         [=] {
             runCommands({with(openssl, {"-e", "-in", plain, "-out", sealed})}, {}, true);
         }},
        {peer("ccrypt -e, then sync (file, folder)", {ccrypt("-e", plain, sealed), syncSealed}),
         peer("ccrypt -d, then sync (file, folder)", {ccrypt("-d", sealed, opened), syncOpened}),
         [=] {
             runCommands({ccrypt("-e", plain, sealed)}, {}, true);
         }},
    };

    const Side fileEncrypt = ours({"file-encrypt", plain, image});
    const Side fileDecrypt = ours({"file-decrypt", image, back});
    RowTable table;
    for (const PasswordPeer& p : peers) {
        table.rows.push_back({"file tab encrypt 100 MiB, whole process", fileEncrypt, p.encrypt});
    }
    for (const PasswordPeer& p : peers) {
        table.rows.push_back(
            {"file tab decrypt 100 MiB, whole process", fileDecrypt, p.decrypt, p.makeSealed});
    }
    const PasswordPeer& first = peers.front();
    table.rows.push_back({"file tab encrypt, no hashes",
                          ours({"file-encrypt-warm", plain, image}, Side::Figure::PrintedSeconds),
                          first.encrypt});
    table.rows.push_back({"file tab decrypt, no hashes",
                          ours({"file-decrypt-warm", image, back}, Side::Figure::PrintedSeconds),
                          first.decrypt, first.makeSealed});
    table.done = [gpgHome] {
        runCommands({{"gpgconf", "--homedir", gpgHome, "--kill", "gpg-agent"}}, {}, true);
    };
    return table;
}

// Buffer rows: encryptBuffer's rate in memory against openssl speed, with AES-NI and with the
// table code both sides fall back to.
RowTable bufferRows(const fs::path&)
{
    const Side ourDefault = ours({"buffer", "default"}, Side::Figure::PrintedRate);
    const Side ourTables = ours({"buffer", "tables"}, Side::Figure::PrintedRate);
    return {{
        {"encryptBuffer 100 MiB, default path", ourDefault,
         opensslSpeed("openssl speed aes-256-ecb, AES-NI", "")},
        {"encryptBuffer 100 MiB, tables forced", ourTables,
         opensslSpeed("openssl, AES-NI+SSSE3 masked (tables)", "~0x200020200000000")},
        {"encryptBuffer 100 MiB, tables forced", ourTables,
         opensslSpeed("openssl, AES-NI masked (SSSE3 code)", "~0x200000200000000")},
    }};
}

// The two copies a run of many small files is set against: cp -r with a sync of every file and
// of the folder, and cp -r with one plain sync. Each run starts without the copy.
std::array<Side, 2> copies(const fs::path& from, const fs::path& copy)
{
    const auto noCopy = [copy] {
        fs::remove_all(copy);
    };
    return {preparedBy(peer("cp -r + sync (each file, folder)",
                            {{"cp", "-r", from, copy}, syncFolder(copy)}),
                       noCopy),
            preparedBy(peer("cp -r + one sync", {{"cp", "-r", from, copy}, {"sync"}}), noCopy)};
}

// An empty folder before each run.
std::function<void()> emptied(const fs::path& folder)
{
    return [folder] {
        fs::remove_all(folder);
        fs::create_directories(folder);
    };
}

// Folder rows: a standard-mode folder-tab run over 1000 files of 64 KiB, both ways.
RowTable folderRows(const fs::path& work)
{
    const fs::path in = work / "folder.in";
    const fs::path out = work / "folder.out";
    const fs::path back = work / "folder.back";
    makeFiles(in, kSmallFiles, kSmallFileSize);
    const Side encrypt = preparedBy(ours({"folder-encrypt", in, out}), emptied(out));
    // Files another process wrote, as every run meets them: the run derives their key.
    const Side decrypt = preparedBy(ours({"folder-decrypt", out, back}), emptied(back));
    const auto [copyEachSynced, copyOneSync] = copies(in, work / "folder.copy");
    return {{
        {"folder standard encrypt 1000 x 64 KiB", encrypt, copyEachSynced},
        {"folder standard encrypt 1000 x 64 KiB", encrypt, copyOneSync},
        {"folder standard decrypt 1000 x 64 KiB", decrypt, copyEachSynced},
        {"folder standard decrypt 1000 x 64 KiB", decrypt, copyOneSync},
    }};
}

// Batch rows: vanfold's run over 1000 files of 64 KiB, both ways.
RowTable batchRows(const fs::path& work)
{
    const fs::path root = work / "batch";
    const BatchFolders folders = batchFolders(root);
    ensureBatchFolders(folders);
    makeFiles(folders.plain, kSmallFiles, kSmallFileSize);
    const Side encrypt = preparedBy(ours({"batch-encrypt", root}), emptied(folders.encrypted));
    const Side decrypt = preparedBy(ours({"batch-decrypt", root}), emptied(folders.plain));
    const auto [copyEachSynced, copyOneSync] = copies(folders.plain, work / "batch.copy");
    return {{
        {"vanfold encrypt 1000 x 64 KiB", encrypt, copyEachSynced},
        {"vanfold encrypt 1000 x 64 KiB", encrypt, copyOneSync},
        {"vanfold decrypt 1000 x 64 KiB", decrypt, copyEachSynced},
        {"vanfold decrypt 1000 x 64 KiB", decrypt, copyOneSync},
    }};
}

// Fast rows: fast mode on one file of 100 MiB in place, against copying it aside and back.
RowTable fastRows(const fs::path& work)
{
    const fs::path original = work / "fast.orig";
    const fs::path folder = work / "fast";
    const fs::path file = folder / "file0";
    const fs::path copy = work / "fast.copy";
    makeFiles(folder, 1, kFastFileSize);
    fs::copy_file(file, original);
    const auto restored = [original, file] {
        fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    };
    return {{
        {"fast mode encrypt 100 MiB, whole process",
         preparedBy(ours({"fast-encrypt", folder}), restored),
         preparedBy(
             peer("cp + sync + mv", {{"cp", file, copy}, {"sync", copy}, {"mv", copy, file}}),
             restored)},
    }};
}

// Baseline rows: the whole operations of the file, fast, folder and batch rows, run by this
// build beside the same operations run by another build of this program (--baseline PROGRAM,
// for instance one built from an older commit). Each build reads only what it wrote itself, so a
// build that knows only older envelopes is measured on its own files.
RowTable baselineRows(const fs::path& work, const fs::path& baseline)
{
    const fs::path plain = work / "baseline.plain";
    const fs::path fastOriginal = work / "baseline.fast.orig";
    const fs::path folderIn = work / "baseline.folder.in";
    makeFiles(work / "baseline.one", 1, kFileTabSize);
    fs::rename(work / "baseline.one" / "file0", plain);
    fs::copy_file(plain, fastOriginal);
    makeFiles(folderIn, kSmallFiles, kSmallFileSize);

    struct Sides
    {
        Side fileEncrypt, fileDecrypt, fastEncrypt, folderEncrypt, folderDecrypt, batchEncrypt,
            batchDecrypt;
    };
    const auto sidesOf = [&](const fs::path& program, const std::string& name,
                             const std::string& label) {
        const auto child = [program, label](std::vector<std::string> arguments) {
            Side side = ours(std::move(arguments), Side::Figure::WallSeconds, program);
            side.label = label;
            return side;
        };
        const fs::path own = work / ("baseline." + name);
        const fs::path image = own / "plain.cvn";
        const fs::path fastFile = own / "fast" / "file0";
        const BatchFolders batch = batchFolders(own / "batch");
        fs::create_directories(fastFile.parent_path());
        fs::create_directories(own / "batch");
        fs::create_directories(own / "folder.sealed");
        ensureBatchFolders(batch);
        makeFiles(batch.plain, kSmallFiles, kSmallFileSize);
        // What the decryption rows read, written once by this build.
        runCommands({{program, "--child", "file-encrypt", plain, image},
                     {program, "--child", "folder-encrypt", folderIn, own / "folder.sealed"}});
        return Sides{
            fresh(child({"file-encrypt", plain, own / "sealed.cvn"}), {own / "sealed.cvn"}),
            fresh(child({"file-decrypt", image, own / "back.bin"}), {own / "back.bin"}),
            preparedBy(child({"fast-encrypt", fastFile.parent_path()}),
                       [fastOriginal, fastFile] {
                           fs::copy_file(fastOriginal, fastFile,
                                         fs::copy_options::overwrite_existing);
                       }),
            preparedBy(child({"folder-encrypt", folderIn, own / "folder.out"}),
                       emptied(own / "folder.out")),
            preparedBy(child({"folder-decrypt", own / "folder.sealed", own / "folder.back"}),
                       emptied(own / "folder.back")),
            // Each decryption refills the plain folder that the next encryption reads.
            preparedBy(child({"batch-encrypt", own / "batch"}), emptied(batch.encrypted)),
            preparedBy(child({"batch-decrypt", own / "batch"}), emptied(batch.plain)),
        };
    };
    const Sides current = sidesOf(thisProgram(), "this", "");
    const Sides theirs = sidesOf(baseline, "baseline", "the same, baseline build");
    RowTable table{{
        {"file tab encrypt 100 MiB, whole process", current.fileEncrypt, theirs.fileEncrypt},
        {"file tab decrypt 100 MiB, whole process", current.fileDecrypt, theirs.fileDecrypt},
        {"fast mode encrypt 100 MiB, whole process", current.fastEncrypt, theirs.fastEncrypt},
        {"folder standard encrypt 1000 x 64 KiB", current.folderEncrypt, theirs.folderEncrypt},
        {"folder standard decrypt 1000 x 64 KiB", current.folderDecrypt, theirs.folderDecrypt},
        {"vanfold encrypt 1000 x 64 KiB", current.batchEncrypt, theirs.batchEncrypt},
        {"vanfold decrypt 1000 x 64 KiB", current.batchDecrypt, theirs.batchDecrypt},
    }};
    table.done = [work] {
        for (const char* made : {"baseline.plain", "baseline.fast.orig", "baseline.folder.in",
                                 "baseline.one", "baseline.this", "baseline.baseline"}) {
            fs::remove_all(work / made);
        }
    };
    return table;
}

// A password peer of the stream rows: both directions from a file and through a pipe.
struct StreamPeer
{
    Side encryptFile;
    Side encryptPipe;
    Side decryptFile;
    Side decryptPipe;
    std::function<void()> makeSealed; // the peer's encrypted file to decrypt, made once
};

// Stream rows: corvane-cli encrypt and decrypt on a large file from a file and through a pipe,
// beside the password peers doing the same and beside `cat`, all outputs made durable.
RowTable streamRows(const fs::path& work, std::uint64_t size)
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

    const std::vector<std::string> ourCommand{kCliPath, "-q", "--force", "--password-file",
                                              passwordFile};
    const auto syncOf = [work](const fs::path& file) {
        return std::vector<std::string>{"sync", file, work};
    };
    // "$@" after a pipe: the command's own words follow the script's two files.
    const auto piped = [](const fs::path& from, const fs::path& to,
                          const std::vector<std::string>& command) {
        std::vector<std::string> words{from, to};
        words.insert(words.end(), command.begin(), command.end());
        return shell("f=$1 t=$2; shift 2; cat \"$f\" | \"$@\" > \"$t\"", words);
    };
    // ccrypt is a filter: "from a file" gives it the files as its standard input and output.
    const auto redirected = [](const fs::path& from, const fs::path& to,
                               const std::vector<std::string>& command) {
        std::vector<std::string> words{from, to};
        words.insert(words.end(), command.begin(), command.end());
        return shell("f=$1 t=$2; shift 2; \"$@\" < \"$f\" > \"$t\"", words);
    };
    if (runCommands({with(ourCommand, {"encrypt", plain, "-o", image})}).ok == false) {
        std::printf("| corvane-cli encrypt failed: no stream rows\n");
        return {};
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

    const std::vector<StreamPeer> peers{
        {fresh(terminalPeer("age -p (file), sync", {"age", "-p", "-o", sealed, plain},
                            syncOf(sealed)),
               {sealed}),
         fresh(terminalPeer("cat | age -p > out, sync", piped(plain, sealed, {"age", "-p"}),
                            syncOf(sealed)),
               {sealed}),
         fresh(terminalPeer("age -d (file), sync", {"age", "-d", "-o", opened, sealed},
                            syncOf(opened)),
               {opened}),
         fresh(terminalPeer("cat | age -d > out, sync", piped(sealed, opened, {"age", "-d"}),
                            syncOf(opened)),
               {opened}),
         [=] {
             fs::remove(sealed);
             runInTerminal({"age", "-p", "-o", sealed, plain}, password);
         }},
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
         }},
        // 7z seeks in its archive: the archive is a file on both pipe rows, the other end a pipe.
        {fresh(peer("7z a -p -mhe=on -mx=0 (file), sync",
                    {with(sevenZip, {sealed7z, plain}), syncOf(sealed7z)}),
               {sealed7z}),
         fresh(peer("cat | 7z a -si (archive a file), sync",
                    {shell("cat \"$1\" | \"${@:3}\" \"$2\"",
                           with({plain, sealed7z},
                                {"7z", "a", "-bd", "-y", "-p" + password, "-mhe=on", "-mx=0",
                                 "-si" + plain.filename().string()})),
                     syncOf(sealed7z)}),
               {sealed7z}),
         fresh(peer("7z x -p (file), sync",
                    {with(sevenZipOpen, {"-o" + openedFolder.string(), sealed7z}),
                     {"sync", openedFolder / plain.filename(), openedFolder}}),
               {openedFolder}),
         fresh(
             peer("7z x -so > out (archive a file), sync",
                  {shell("\"${@:2}\" > \"$1\"", with({opened}, {"7z", "x", "-bd", "-y",
                                                                "-p" + password, "-so", sealed7z})),
                   syncOf(opened)}),
             {opened}),
         [=] {
             fs::remove(sealed7z);
             runCommands({with(sevenZip, {sealed7z, plain})}, {}, true);
         }},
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
         }},
        {fresh(peer("ccrypt -e < in > out, sync",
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
         }},
    };
    // The machine's own cost of moving the bytes: cat, from the file ours reads in each direction.
    const auto catFile = [=](const fs::path& from) {
        return fresh(peer("cat in > out, sync",
                          {shell("cat \"$1\" > \"$2\"", {from, opened}), syncOf(opened)}),
                     {opened});
    };
    const auto catPipe = [=](const fs::path& from) {
        return fresh(
            peer("cat in | cat > out, sync", {piped(from, opened, {"cat"}), syncOf(opened)}),
            {opened});
    };

    const std::string mib = std::to_string(size / kMiB) + " MiB";
    const Row encryptFile{
        "cli encrypt " + mib + " in -o out",
        fresh(command({with(ourCommand, {"encrypt", plain, "-o", sealed})}), {sealed}),
        {}};
    const Row encryptPipe{
        "cat | cli encrypt " + mib + " - -o - >out, sync",
        fresh(command({piped(plain, sealed, with(ourCommand, {"encrypt", "-", "-o", "-"})),
                       syncOf(sealed)}),
              {sealed}),
        {}};
    const Row decryptFile{
        "cli decrypt " + mib + " in -o out",
        fresh(command({with(ourCommand, {"decrypt", image, "-o", back})}), {back}),
        {}};
    const Row decryptPipe{
        "cat | cli decrypt " + mib + " - -o - >out, sync",
        fresh(command({piped(image, back, with(ourCommand, {"decrypt", "-", "-o", "-"})),
                       syncOf(back)}),
              {back}),
        {}};
    // 7z reads an archive only from a file, so its pipe rows have a file at one end; these two
    // rows put ours in the same position, beside the ones with a pipe at both ends.
    const Row encryptPipeToFile{
        "cat | cli encrypt " + mib + " - -o out",
        fresh(command({shell("cat \"$1\" | \"${@:2}\"",
                             with(std::vector<std::string>{plain},
                                  with(ourCommand, {"encrypt", "-", "-o", sealed})))}),
              {sealed}),
        {}};
    const Row decryptFileToPipe{
        "cli decrypt " + mib + " in -o - >out, sync",
        fresh(command({shell("\"${@:2}\" > \"$1\"",
                             with(std::vector<std::string>{back},
                                  with(ourCommand, {"decrypt", image, "-o", "-"}))),
                       syncOf(back)}),
              {back}),
        {}};
    // Our row against a reference, made ready by before.
    const auto against = [](
                             Row row, Side reference, std::function<void()> before = [] {}) {
        row.reference = std::move(reference);
        row.before = std::move(before);
        return row;
    };
    // No encrypted file of a peer is left when the next one makes its own.
    const auto noSealed = [sealed, sealed7z] {
        fs::remove(sealed);
        fs::remove(sealed7z);
    };

    RowTable table;
    for (const StreamPeer& p : peers) {
        table.rows.push_back(against(encryptFile, p.encryptFile));
    }
    table.rows.push_back(against(encryptFile, catFile(plain)));
    for (const StreamPeer& p : peers) {
        table.rows.push_back(against(encryptPipe, p.encryptPipe));
    }
    table.rows.push_back(against(encryptPipe, catPipe(plain)));
    for (const StreamPeer& p : peers) {
        table.rows.push_back(against(decryptFile, p.decryptFile, [noSealed, p] {
            noSealed();
            p.makeSealed();
        }));
        table.rows.push_back(against(decryptPipe, p.decryptPipe));
    }
    const StreamPeer& sevenZipPeer = peers[2];
    table.rows.push_back(against(encryptPipeToFile, sevenZipPeer.encryptPipe, noSealed));
    table.rows.push_back(
        against(decryptFileToPipe, sevenZipPeer.decryptPipe, [noSealed, sevenZipPeer] {
            noSealed();
            sevenZipPeer.makeSealed();
        }));
    table.rows.push_back(against(decryptFile, catFile(image), noSealed));
    table.rows.push_back(against(decryptPipe, catPipe(image)));
    table.done = [=] {
        runCommands({{"gpgconf", "--homedir", gpgHome, "--kill", "gpg-agent"}}, {}, true);
        for (const fs::path& file : {plain, image, back, opened, openedFolder}) {
            fs::remove_all(file);
        }
    };
    return table;
}

// Memory rows: corvane-cli's peak resident memory on a large input beside a small one, from
// files and through standard input, in both directions. Streaming keeps the two close.
void memoryRows(const fs::path& work, int runs)
{
    constexpr std::uint64_t kSmall = kMiB;
    constexpr std::uint64_t kLarge = std::uint64_t{4} * 1024 * kMiB;
    constexpr double kTargetMiB = 8;
    const fs::path passwordFile = work / "memory.password";
    const fs::path image = work / "memory.cvd";
    const fs::path back = work / "memory.back";
    writePasswordFile(passwordFile);
    const std::vector<std::string> ourCommand{kCliPath, "-q", "--force", "--password-file",
                                              passwordFile};

    struct Case
    {
        std::string name;
        std::function<double(std::uint64_t size, const fs::path& plain)> peak;
    };
    const Case cases[] = {
        {"encrypt in -o out (sparse file in)",
         [&](std::uint64_t, const fs::path& plain) {
             return peakOf(with(ourCommand, {"encrypt", plain, "-o", image}), {});
         }},
        {"head -c N /dev/zero | encrypt - -o -",
         [&](std::uint64_t size, const fs::path&) {
             return peakOf(with(ourCommand, {"encrypt", "-", "-o", "-"}),
                           {"head", "-c", std::to_string(size), "/dev/zero"});
         }},
        {"decrypt in -o out",
         [&](std::uint64_t, const fs::path&) {
             return peakOf(with(ourCommand, {"decrypt", image, "-o", back}), {});
         }},
        {"cat in | decrypt - -o -",
         [&](std::uint64_t, const fs::path&) {
             return peakOf(with(ourCommand, {"decrypt", "-", "-o", "-"}), {"cat", image});
         }},
    };
    constexpr std::size_t kCases = std::size(cases);

    std::array<std::array<std::vector<double>, 2>, kCases> peaks; // at kSmall, kLarge
    const std::uint64_t sizes[] = {kSmall, kLarge};
    for (int i = 0; i < runs; ++i) {
        for (int s = 0; s < 2; ++s) {
            const fs::path plain = work / ("memory.plain" + std::to_string(s));
            if (!fs::exists(plain)) {
                std::ofstream{plain};
                fs::resize_file(plain, sizes[s]); // a hole: it reads as zeros from no disk
            }
            for (std::size_t c = 0; c < kCases; ++c) {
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
    for (std::size_t i = 0; i < kCases; ++i) {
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

// The groups of rows a filter can name, in the order they run: each makes its files and its
// table only when it is wanted.
struct RowGroup
{
    const char* name;
    RowTable (*rows)(const fs::path& work);
};

constexpr RowGroup kRowGroups[] = {
    {"file", fileRows},   {"buffer", bufferRows}, {"folder", folderRows},
    {"batch", batchRows}, {"fast", fastRows},
};

int parent(const std::string& filter, std::optional<int> runsGiven, std::uint64_t streamSize,
           const std::optional<fs::path>& baseline)
{
    const std::regex wanted(filter);
    const auto want = [&wanted](const char* group) {
        return std::regex_search(group, wanted);
    };
    const fs::path work = fs::current_path() / "compare.work";
    fs::remove_all(work);
    fs::create_directories(work);

    RowRunner runner(runsGiven.value_or(5));
    std::printf(
        "Medians of %d runs each (%d in stream and memory rows), ours and the reference\n"
        "alternating, in this one run: only the ratios carry to another moment or machine. Time\n"
        "rows: wall time, ratio ours/reference (lower is better), and the processes' CPU time\n"
        "(user + system), which a busy machine disturbs less. Speed rows: MB/s of processor time\n"
        "on both sides (openssl speed counts so), ratio ours/reference (higher is better).\n"
        "Peak: resident MiB of the processes (of a pipeline, its largest process).\n\n",
        runner.runs(), runsGiven.value_or(3));

    for (const RowGroup& group : kRowGroups) {
        if (want(group.name)) {
            const RowTable table = group.rows(work);
            runner.run(table.rows);
            table.done();
        }
    }
    if (baseline && want("baseline")) {
        const RowTable table = baselineRows(work, *baseline);
        runner.run(table.rows);
        table.done();
    }
    runner.setRuns(runsGiven.value_or(3));
    if (want("stream")) {
        const RowTable table = streamRows(work, streamSize);
        runner.run(table.rows);
        table.done();
    }
    if (want("memory")) {
        memoryRows(work, runner.runs());
    }
    fs::remove_all(work);
    return 0;
}

} // namespace
} // namespace corvane::bench

int main(int argc, char** argv)
{
    using namespace corvane::bench;
    std::vector<std::string> args(argv + 1, argv + argc);
    corvane::keepFreedMemoryForReuse(); // as the programs do
    if (!args.empty() && args[0] == "--child") {
        return child({args.begin() + 1, args.end()});
    }
    // The stream and memory rows take minutes: they run only when the filter names them.
    std::string filter = "file|buffer|folder|batch|fast";
    std::optional<int> runsGiven;
    std::uint64_t streamSize = 1024 * kMiB;
    std::optional<std::filesystem::path> baseline;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--runs" && i + 1 < args.size()) {
            runsGiven = std::max(1, std::atoi(args[++i].c_str()));
        } else if (args[i] == "--baseline" && i + 1 < args.size()) {
            baseline = fs::absolute(args[++i]);
        } else if (args[i] == "--stream-size" && i + 1 < args.size()) {
            streamSize =
                std::max<std::uint64_t>(1, std::strtoull(args[++i].c_str(), nullptr, 10)) * kMiB;
        } else {
            filter = args[i];
        }
    }
    return parent(filter, runsGiven, streamSize, baseline);
}
