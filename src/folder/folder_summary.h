#pragma once

#include <string>

#include "folder/folder_crypt.h"
#include "runs/run_outcome.h"

namespace corvane {

// The closing summary of a folder run (UTF-8), shown under the folder tab's status and printed
// by the command line: "已加密3个文件，跳过2个（已是加密文件：1，密码不符：1）。"
std::string folderSummaryText(FolderDirection direction, const OutcomeTally& tally);

// What the summary calls one kind of skipped file ("密码不符"); empty for Done.
std::string fileOutcomeText(FileOutcome outcome, FolderDirection direction);

// Why a run did not start ("输入文件夹不存在"), in the same words in the folder tab and on the
// command line; empty for Ran. The tab adds its advice, the command line names the folder.
std::string runFailureText(RunStatus status);

} // namespace corvane
