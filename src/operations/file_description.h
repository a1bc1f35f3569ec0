#pragma once

#include <functional>
#include <optional>

#include "common/file_read.h"
#include "common/secret_bytes.h"
#include "format/file_kinds.h"
#include "operations/file_operations.h"

namespace corvane {

// Inspection reads every kind of our files through the formats alone, so it sits beside them,
// below every feature that writes them.

enum class PasswordVerdict {
    NotChecked,
    Correct,       // the whole file decrypts with it, as its decryption would
    WrongPassword, // its check block is not in the file
    Damaged,       // the check block is there, but the file does not decrypt
};

struct FileInspection
{
    ReadStatus read = ReadStatus::Ok; // anything else: nothing was inspected
    ImageInspection found;
    PasswordVerdict password = PasswordVerdict::NotChecked;
};

// What a file is, read from its head. When `password` is given and the file is ours, it is
// asked for and tested by decrypting the whole file in memory exactly as its decryption does
// (a fast-mode file: its encrypted head); nothing is written. A file larger than its
// decryption reads is Damaged.
FileInspection inspectFile(OperationInput input,
                           const std::function<std::optional<SecretBytes>()>& password,
                           BlockCipher& cipher);

} // namespace corvane
