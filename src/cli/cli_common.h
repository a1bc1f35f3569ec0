#pragma once

// What every corvane-cli command shares: exit codes, options, messages, password reading and
// writing an output.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_terminal.h"
#include "common/byte_set.h"
#include "common/file_read.h"
#include "common/outcome.h"
#include "common/password_rules.h"
#include "common/password_strength.h"
#include "common/secret_bytes.h"
#include "common/write_result.h"
#include "operations/file_operations.h"

namespace corvane::cli {

namespace fs = std::filesystem;

// The program's help after its commands: what each exit status means (the codes from the
// one table in common/outcome.h), then where passwords come from.
std::string exitCodeHelp();

inline constexpr const char* kDefaultSuffix = ".cvd";

struct Options
{
    PasswordSource password;
    bool quiet = false;
    bool force = false;
};

// The descriptor an output name stands for: "-" and /dev/stdout are standard output, and
// /dev/stderr, /dev/fd/N and /proc/self/fd/N that descriptor. Such an output is written as it
// goes, like "-": replacing the file behind it would destroy a log the caller redirected there.
std::optional<int> outputDescriptorOf(const std::string& name);

// kDone when fd is open for writing; else the exit status after the reason was told, so that
// no password is asked for an output that cannot be written.
int checkOutputDescriptor(int fd);

// Prints "corvane-cli: message" on stderr and returns code.
int fail(int code, const std::string& message);

// A path as printed: control characters escaped, so that a name cannot drive the terminal.
std::string shown(const fs::path& path);

bool showProgress(const Options& options);

// The GBK bytes of a password from the chosen source, checked against the rule; nullopt
// after telling why (the exit status is then kUsage).
std::optional<SecretBytes> askPassword(const Options& options, PasswordRule rule, bool confirm,
                                       std::string_view prompt = "密码：");

// askPassword (typed twice on a terminal) for a password that protects a new file of the
// kind; a weak one gets a warning line on stderr (not with --quiet), and the file is still made.
std::optional<SecretBytes> askNewPassword(const Options& options, PasswordRule rule,
                                          ProtectedKind kind);

// The warning alone, for a password that came from elsewhere (the default-password file).
void warnIfWeak(const Options& options, ByteView gbkPassword, ProtectedKind kind);

bool pathExists(const fs::path& path);

bool isFolder(const fs::path& path);

int readFailure(ReadStatus status, const fs::path& path, bool decrypting);

// The output sink of "-o -": everything, or the errno that stopped it.
WriteResult writeToStandardOutput(ByteView bytes);

// code, unless what was printed on standard output could not be written (a full disk, a
// closed pipe): then a message and kReadWriteFailure.
int standardOutputFlushed(int code);

// What a read for encryption or decryption was for.
inline ReadPurpose readPurpose(bool decrypting)
{
    return decrypting ? ReadPurpose::Decryption : ReadPurpose::Encryption;
}

// Tells the outcome of a file operation and gives the exit status.
int reportOutcome(const OperationResult& result, const fs::path& input, bool decrypting,
                  OutcomeSubject subject, const Options& options);

// A run's summary and its exit status: the summary on standard output, or with --quiet
// nothing when every file was done and the summary on standard error when not.
int runSummary(const std::string& summary, int code, const Options& options);

// Refuses an output that is a folder, and an existing one unless --force was given.
bool outputAllowed(const fs::path& output, const Options& options);

// Names of the listing that already stand in the output folder (which a run would replace).
std::size_t namesTaken(const std::vector<fs::path>& names, const fs::path& output);

} // namespace corvane::cli
