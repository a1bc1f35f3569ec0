#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "common/file_read.h"
#include "common/write_result.h"

namespace corvane {

// How an operation a person started ended, in the terms both front doors report: the windows
// pick their message by it, the command line its message and exit status.
enum class Outcome {
    Done,
    Cancelled,        // the person stopped it (no password given, the save dialog closed)
    BadPassword,      // the password breaks its rule
    BadKey,           // the public key is not one the key tab makes
    WrongPassword,    // the password's check block is not in the file
    NotOurs,          // not encrypted by us
    OtherKind,        // encrypted by us, but by another kind of operation
    AlreadyEncrypted, // encryption met a file we encrypted
    Damaged,          // ours, but a layer does not authenticate or a length does not fit
    ReadFailed,       // missing, not a regular file, too large or unreadable
    WriteFailed,      // the output could not be written; nothing changed
    PartlyDone,       // a run did some files, or skipped files for different causes
};

// The exit statuses of the command line, the one table of them: exitStatusOf gives each
// outcome's, and the command line's help lists them.
enum ExitCode : int {
    kDone = 0,
    kUsage = 1, // also a password that breaks its rule or a key that is not one
    kWrongPassword = 2,
    kNotEncrypted = 3, // not ours, another kind, already encrypted or damaged
    kReadWriteFailure = 4,
    kFilesSkipped = 5, // a run did part of its files, or skipped them for different causes
};

// The exit status of an outcome.
ExitCode exitStatusOf(Outcome outcome);

// One count of a run's summary: how many files ended in an outcome.
struct OutcomeCount
{
    Outcome outcome = Outcome::Done;
    std::size_t count = 0;
};

// What a whole run of files amounts to: Done when every file was done (or there was none);
// when none was done and every skipped file has the same exit status, the outcome of the first
// skipped one (all wrong password is a wrong password); else PartlyDone.
Outcome runOutcome(std::span<const OutcomeCount> counts);

// Why a write failed (errno), in Chinese: "磁盘空间不足", "没有写入权限", ...
std::string writeErrorCause(int error);

// Write failures for want of room, which a run reports as "磁盘空间不足": the disk or the quota
// is full, or the file would pass the size the system allows.
bool isNoSpaceError(int error);

// The texts below are what both front doors tell a person about an outcome: the windows show
// them in their message boxes and status lines, the command line prints them, each naming the
// file in its own way. One outcome, one text.

// Whose file an outcome is about, where the texts differ: the password of a mail file is the
// receiver's private password.
enum class OutcomeSubject {
    File,
    Mail,
};

// The text of an outcome that needs no cause: "输入的密码错误！", "该文件已是加密文件，...".
// Empty for the outcomes told otherwise: Done, Cancelled, BadPassword (the rule that was
// broken), PartlyDone (a run's summary), ReadFailed and WriteFailed (see below).
std::string outcomeText(Outcome outcome, OutcomeSubject subject);

// What a file was read for: a file too large is told in the terms of the work it was too
// large for.
enum class ReadPurpose {
    Encryption,
    Decryption,
    Other, // key records and other small files of the programs
};

// "文件不存在", "不是普通文件，无法读取", ... for a read that failed.
std::string readFailureText(ReadStatus status, ReadPurpose purpose);

// "写入失败（磁盘空间不足），原有文件没有改动" when the target existed before,
// "...没有写入任何文件" when it did not.
std::string writeFailureText(const WriteResult& result, bool targetExisted);

} // namespace corvane
