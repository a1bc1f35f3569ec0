// corvane-cli batch encrypt|decrypt: runs of vanfold.

#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "batch/batch_crypt.h"
#include "batch/batch_summary.h"
#include "batch/default_password.h"
#include "cli/cli_common.h"
#include "cli/commands.h"
#include "common/gbk.h"
#include "runs/folder_listing.h"

namespace corvane::cli {
namespace {

// Passes the per-file callbacks of a batch run to the progress line. The total comes from
// filesListed, so the position drawn is only right once that call has come before the others.
class BatchProgress final : public RunObserver
{
public:
    explicit BatchProgress(ProgressLine& line)
        : m_line(line)
    {
    }
    // The count of listed names is the total drawn in every later position.
    void filesListed(std::span<const fs::path> names) override { m_total = names.size(); }
    void fileStarted(std::size_t, const fs::path& name) override
    {
        // Draws the files finished so far and the name of the one now under way. The finished
        // count does not move here.
        m_line.files(m_done, m_total, name.string());
    }
    void fileFinished(std::size_t, const fs::path&, FileOutcome) override
    {
        // The count moves up before the line is drawn, with no name: a third file of ten finishing
        // draws 3 of 10. The outcome is not looked at, so a skipped file counts the same as one
        // that was done.
        m_line.files(++m_done, m_total, {});
    }

private:
    ProgressLine& m_line;
    std::size_t m_total = 0;
    std::size_t m_done = 0;
};

} // namespace

// Each check that can end the command runs before the password is asked for: the input folder must
// list, an existing output must be a folder, the two must differ, and names already present in the
// output stop the run unless --force is given. Only then is the password read, the run made and
// its summary printed.
int batchCommand(bool encrypting, const std::string& inputText, const std::string& outputText,
                 bool useDefault, const Options& options)
{
    const fs::path input(inputText);
    const fs::path output(outputText);
    const FolderListing listing = listFolderFiles(input);
    if (listing.status != ListingStatus::Ok)
        return fail(kReadWriteFailure, "输入文件夹不存在或无法读取：" + shown(input));
    if (pathExists(output) && !isFolder(output))
        return fail(kReadWriteFailure, "输出位置不是文件夹：" + shown(output));
    std::error_code error;
    // The error_code overload returns false instead of throwing when a path does not exist, so an
    // output folder that is still to be made passes this check.
    if (fs::equivalent(input, output, error))
        return fail(kUsage, "输入和输出文件夹不能相同。");
    if (!options.force) {
        // Counts the listed names already present in the output folder. Any count above zero stops
        // the run, since those files would be replaced.
        if (const std::size_t taken = namesTaken(listing.names, output); taken > 0) {
            return fail(kUsage, "输出文件夹中已有" + std::to_string(taken) +
                                    "个同名文件，会被替换（用 --force 继续）。");
        }
    }
    std::optional<SecretBytes> password;
    if (useDefault) {
        // The default password file is looked for in the current working directory.
        const fs::path file = defaultPasswordFile(fs::current_path(error));
        StoredDefaultPassword stored = readDefaultPassword(file);
        if (stored.status == DefaultPasswordRead::Untrusted)
            return fail(kReadWriteFailure, "默认密码文件 " + shown(file) + " " +
                                               std::string(kUntrustedDefaultPasswordReason));
        if (stored.status != DefaultPasswordRead::Ok)
            return fail(kReadWriteFailure, "默认密码文件无法读取：" + shown(file));
        if (stored.readableByOthers)
            std::cerr << "corvane-cli: 警告：默认密码文件 " << shown(file)
                      << " 其他用户也能读取，请用 chmod 600 只留给自己。\n";
        // The stored password is GBK and is turned into UTF-8 here. A conversion that fails and
        // one that gives no bytes both get the "no default password" message.
        const std::optional<SecretBytes> text = gbkToUtf8Secret(stored.password);
        if (!text || text->empty())
            return fail(kUsage, "当前文件夹中没有默认密码（DA.qpwdx），请先在 vanfold 中设置。");
        CheckedPassword checked = checkPassword(asText(*text), kBatchPasswordRule);
        if (checked.status != PasswordCheck::Ok)
            return fail(kUsage, "默认密码：" + passwordCheckText(checked, kBatchPasswordRule));
        // The bytes that passed the rule become the password, not the converted text itself.
        password = std::move(checked.bytes);
        // warnIfWeak is called only when encrypting, for the default password as for a typed one.
        if (encrypting)
            warnIfWeak(options, *password, ProtectedKind::Batch);
    } else {
        // Encrypting asks through askNewPassword with the batch kind, and decrypting asks once
        // through askPassword. Both use the batch rule.
        password = encrypting ? askNewPassword(options, kBatchPasswordRule, ProtectedKind::Batch)
                              : askPassword(options, kBatchPasswordRule, false);
        // An empty result has already been explained by the asking function, so only the exit
        // status is left to return.
        if (!password)
            return kUsage;
    }

    ProgressLine line(showProgress(options));
    BatchProgress observer(line);
    // The folders go to encryptBatch as {input, output} and to decryptBatch as {output, input}.
    const RunResult result = encrypting ? encryptBatch(BatchFolders{input, output}, *password,
                                                       observer, kDefaultCommitGroupFiles, true)
                                        : decryptBatch(BatchFolders{output, input}, *password,
                                                       observer, kDefaultCommitGroupFiles, true);
    // The line is cleared before any message, so a message never shares the line with the progress
    // position.
    line.finish();
    // Only an output folder that could not be made is told as a failure of its own. Every other
    // status goes through the summary, whose exit status comes from outcomeOfRun.
    if (result.status == RunStatus::OutputNotCreated)
        return fail(kReadWriteFailure, "无法新建输出文件夹：" + shown(output));
    return runSummary(batchSummaryText(result, encrypting), exitStatusOf(outcomeOfRun(result)),
                      options);
}

} // namespace corvane::cli
