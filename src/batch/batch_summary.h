#pragma once

#include <string>

#include "runs/run_outcome.h"

namespace corvane {

// The line under the batch tool's status (UTF-8), also printed by the command line:
// "已加密3个文件，跳过2个（已是加密文件：1，大于200M：1）。"
std::string batchSummaryText(const RunResult& result, bool encrypting);

// What the batch tool's summary calls one reason for skipping a file. Where its words differ
// from the folder tab's: a file of the other mode is no batch file ("不是加密文件"), and a
// target that is not a regular file is named as the target.
std::string batchSkipText(FileOutcome outcome, bool encrypting);

} // namespace corvane
