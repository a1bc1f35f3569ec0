// corvane-cli folder encrypt|decrypt: runs of the folder tab.

#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "cli/cli_common.h"
#include "cli/commands.h"
#include "folder/folder_crypt.h"
#include "folder/folder_summary.h"
#include "runs/folder_listing.h"

namespace corvane::cli {

// Fast mode works on the original files and takes no -o. Standard mode needs an output folder,
// which may be the input folder itself. All argument checks and the overwrite check come before
// the password is asked for.
int folderCommand(bool encrypting, const std::string& inputText, const std::string& out, bool fast,
                  const Options& options)
{
    const FolderDirection direction =
        encrypting ? FolderDirection::Encrypt : FolderDirection::Decrypt;
    const fs::path input(inputText);
    const FolderMode mode = fast ? FolderMode::Fast : FolderMode::Standard;
    // Both combinations of fast and -o that do not fit are refused before the folder is even
    // listed.
    if (fast && !out.empty())
        return fail(kUsage, "急速模式在原文件上加密和解密，不用 -o。");
    if (!fast && out.empty())
        return fail(kUsage, "标准模式需要输出文件夹：-o DIR（可以与输入文件夹相同）。");
    // Fast mode passes an empty output path to the job.
    const fs::path output = fast ? fs::path() : fs::path(out);
    const FolderListing listing = listFolderFiles(input);
    if (listing.status != ListingStatus::Ok)
        return fail(kReadWriteFailure, "输入文件夹不存在或无法读取：" + shown(input));
    // An output that does not exist yet passes; the job makes it, since createOutput is set.
    if (!fast && pathExists(output) && !isFolder(output))
        return fail(kReadWriteFailure, "输出位置不是文件夹：" + shown(output));
    // The overwrite count is taken only in standard mode. In fast mode the files changed are the
    // listed ones themselves.
    if (!fast && !options.force) {
        if (const std::size_t taken = namesTaken(listing.names, output); taken > 0) {
            return fail(kUsage, "输出文件夹中已有" + std::to_string(taken) +
                                    "个同名文件，会被替换（用 --force 继续）。");
        }
    }
    // Encrypting confirms a new password, with the protected kind chosen by the mode. Decrypting
    // asks once. Both use the folder rule.
    const std::optional<SecretBytes> password =
        direction == FolderDirection::Encrypt
            ? askNewPassword(options, kFolderPasswordRule,
                             fast ? ProtectedKind::FolderFast : ProtectedKind::FolderStandard)
            : askPassword(options, kFolderPasswordRule, false);
    if (!password)
        return kUsage;

    ProgressLine progress(showProgress(options));
    // Every file on the progress line; a skipped one, and why, on a line of its own.
    class FolderProgress final : public RunObserver
    {
    public:
        FolderProgress(ProgressLine& line, FolderDirection direction)
            : m_line(line)
            , m_direction(direction)
        {
        }
        // The total set here is the denominator of every position drawn afterwards.
        void filesListed(std::span<const fs::path> names) override { m_total = names.size(); }
        void fileStarted(std::size_t, const fs::path& name) override
        {
            m_line.files(m_finished, m_total, name.string());
        }
        // The count moves up and the finished file's name is drawn. An outcome other than Done
        // also writes a skip line naming the file and why.
        void fileFinished(std::size_t, const fs::path& name, FileOutcome outcome) override
        {
            ++m_finished;
            m_line.files(m_finished, m_total, name.string());
            if (outcome != FileOutcome::Done) { // also with --quiet: it is a failure
                // Clearing first keeps the skip message from being written over the progress text.
                // The next call to files draws the line again.
                m_line.finish();
                std::cerr << "跳过 " << shown(name) << "：" << fileOutcomeText(outcome, m_direction)
                          << '\n';
            }
        }

    private:
        ProgressLine& m_line;
        const FolderDirection m_direction;
        std::size_t m_total = 0;
        std::size_t m_finished = 0;
    } observer(progress, direction);
    // createOutput lets the job make a standard-mode output folder that does not exist yet.
    const RunResult result = runFolderJob(FolderJob{.direction = direction,
                                                    .mode = mode,
                                                    .input = input,
                                                    .output = output,
                                                    .password = *password,
                                                    .createOutput = true},
                                          observer);
    progress.finish();
    // Each failure status is told with the folder it concerns: the input's two with the input
    // path, the output's two with the output path.
    switch (result.status) {
    case RunStatus::Ran:
        break;
    case RunStatus::InputNotFolder:
    case RunStatus::InputUnreadable:
        return fail(kReadWriteFailure, runFailureText(result.status) + "：" + shown(input));
    case RunStatus::OutputNotFolder:
    case RunStatus::OutputNotCreated:
        return fail(kReadWriteFailure, runFailureText(result.status) + "：" + shown(output));
    }
    // The summary is built from the run's tally, and the exit status from outcomeOfRun.
    return runSummary(folderSummaryText(direction, result.tally),
                      exitStatusOf(outcomeOfRun(result)), options);
}

} // namespace corvane::cli
