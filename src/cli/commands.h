#pragma once

// The bodies of corvane-cli's commands: each runs one core operation and prints its outcome.
// The return value is the exit status.

#include <string>

#include "cli/cli_common.h"

namespace corvane::cli {

int encryptCommand(const std::string& input, const std::string& output, const Options& options);
int mailEncryptCommand(const std::string& input, const std::string& keyFile,
                       const std::string& output, const Options& options);
int decryptCommand(const std::string& input, const std::string& output, bool mail,
                   const Options& options);
int keygenCommand(const Options& options);
int folderCommand(bool encrypting, const std::string& input, const std::string& output, bool fast,
                  const Options& options);
int batchCommand(bool encrypting, const std::string& input, const std::string& output,
                 bool useDefault, const Options& options);
int inspectCommand(const std::string& input, bool checkPassword, const Options& options);

} // namespace corvane::cli
