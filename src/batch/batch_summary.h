#pragma once

#include <string>

#include "batch/batch_crypt.h"
#include "common/outcome.h"

namespace corvane {

// The line under the batch tool's status (UTF-8), also printed by the command line:
// "已加密3个文件，跳过2个（已是加密文件：1，大于200M：1）。"
std::string batchSummaryText(const BatchSummary& summary, bool encrypting);

// What the whole run amounts to (as folderRunOutcome): done, skipped for one cause, or partly.
Outcome batchRunOutcome(const BatchSummary& summary);

// What the summary calls one reason for skipping a file.
std::string batchSkipText(BatchSkip reason, bool encrypting);

} // namespace corvane
