#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/byte_set.h"
#include "common/byte_stream.h"
#include "common/file_read.h"
#include "common/outcome.h"
#include "common/secret_bytes.h"
#include "common/write_result.h"
#include "format/file_image.h"
#include "format/file_kinds.h"

namespace corvane {

class BlockCipher;

// The whole operations of the file and mail tabs, from the input file to the written output,
// shared by the windows and the command line. They never wait and never talk to a person:
// the caller hears their steps and answers their questions through hooks.

// Where an operation reads: a file, a stream (standard input) or bytes already in memory. The
// input is worked through in pieces: memory never depends on its size.
struct OperationInput
{
    std::filesystem::path path;   // the file, or only the name of a stream or bytes
    std::optional<ByteSet> bytes; // when set, the input itself
    int fd = -1;                  // when not -1, a stream read to its end (standard input)
    unsigned permissions = 0600;  // of a stream or bytes: what a new output may show at most
    // The largest content an encryption takes (the file and mail tabs' limit); none: any.
    std::optional<std::uint64_t> largestContent;
};

// Where an operation writes. A path is written atomically (a symlink is written through, as a
// save dialog's target) and made visible only once the whole input has been worked through and
// authenticated. An output is never more readable than what it comes from: a new file gets the
// input's permission bits, a replaced one loses those the input lacks.
struct OperationOutput
{
    std::filesystem::path path;
    // Instead of a path (standard output): written as the work goes. A decryption hands on only
    // what authenticated, after its check block matched, but a later failure leaves what went
    // out before it (OperationResult::streamed says how much).
    StreamSink* stream = nullptr;
    // Asked for the path (the save dialog); nullopt cancels and nothing is written. Asked after
    // all the work, which is held in memory meanwhile, for what the windows write; a decryption
    // larger than that asks first and writes into the file as it goes.
    std::function<std::optional<std::filesystem::path>()> choose;
    // The largest input whose output is held in memory until chosen: what the tabs write.
    std::uint64_t largestHeld = kLargestFrameAImage;
};

// The steps an operation reports as it passes them, so that a window can move its progress
// bar and pause.
enum class OperationStep {
    Read,        // the input was read whole
    Accepted,    // the input and the password are right; the work starts
    BlockCipher, // the block cipher ran over the content
    Layer,       // one data-encryption layer was added or removed
};

struct OperationHooks
{
    std::function<void(OperationStep)> step;
    // Decryption asks for the password once it knows the input is a file it can decrypt;
    // nullopt stops it (Cancelled: the caller has said why).
    std::function<std::optional<SecretBytes>()> password;
    // The keys of the password a decryption will be given, made ahead by the caller
    // (frameADecryptionKeys) so that their hashes run while the input is read; used when they
    // hold the password given, else the operation makes its own.
    PasswordKeys* keys = nullptr;
    // Bytes of the input worked through so far, of total (0 when a stream's size is unknown).
    std::function<void(std::uint64_t done, std::uint64_t total)> bytes;
};

struct OperationResult
{
    Outcome outcome = Outcome::Done;
    ReadStatus read = ReadStatus::Ok;    // why the input could not be read (ReadFailed)
    WriteResult write;                   // why the output could not be written (WriteFailed)
    bool targetExisted = false;          // the output path named a file before the write
    ImageKind kind = ImageKind::NotOurs; // what a decryption's input is (OtherKind: which)
    std::filesystem::path target;        // where the output went
    std::uint64_t streamed = 0;          // bytes a stream output received, also on a failure
};

// Encrypts the input with frame A and `layers` data-encryption layers (1: the file tab,
// 2: mail). An empty password is refused with missingPassword once the input has been read and
// accepted (a mail key that is wrong is told after the file's own faults). The password's keys
// are made before the input is read, so that its hash runs beside the read and the work.
OperationResult encryptFrameAFile(OperationInput input, const OperationOutput& output,
                                  ByteView password, int layers, BlockCipher& cipher,
                                  const OperationHooks& hooks = {},
                                  Outcome missingPassword = Outcome::BadPassword);

// Decrypts a file of the file or the mail tab (either tab reads both). A file of another
// kind (folder, batch) is OtherKind before a password is asked; a password whose check block
// is missing is WrongPassword, unless the file shows that it is damaged (a check block of zero
// bytes, which no password makes, or an unreadable envelope header).
OperationResult decryptFrameAFile(OperationInput input, const OperationOutput& output,
                                  BlockCipher& cipher, const OperationHooks& hooks);

} // namespace corvane
