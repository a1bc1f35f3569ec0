/*
 * Maps outcomes to exit statuses, folds a run's counts per outcome into one outcome, and turns
 * outcomes, errno values, read statuses and write results into the Chinese texts both front doors
 * show. runOutcome compares exitStatusOf's groups, so changing which outcomes share a status
 * changes when a run is PartlyDone.
 */
#include "common/outcome.h"

#include <cerrno>

#include "common/rule_texts.h"

namespace corvane {

ExitCode exitStatusOf(Outcome outcome)
{
    // PartlyDone, and any value outside the enumerators, reaches the return below and gets
    // kFilesSkipped.
    switch (outcome) {
    case Outcome::Done:
        return kDone;
    case Outcome::Cancelled:
    case Outcome::BadPassword:
    case Outcome::BadKey:
        return kUsage;
    case Outcome::WrongPassword:
        return kWrongPassword;
    case Outcome::NotOurs:
    case Outcome::OtherKind:
    case Outcome::AlreadyEncrypted:
    case Outcome::Damaged:
        return kNotEncrypted;
    case Outcome::ReadFailed:
    case Outcome::WriteFailed:
        return kReadWriteFailure;
    case Outcome::PartlyDone:
        break;
    }
    return kFilesSkipped;
}

Outcome runOutcome(std::span<const OutcomeCount> counts)
{
    // Zero counts are ignored and Done only sets anyDone. {WrongPassword 3, Damaged 2} has
    // statuses 2 and 3, so it gives PartlyDone; {NotOurs 1, Damaged 4} shares kNotEncrypted and
    // gives NotOurs, the first nonzero skip.
    bool anyDone = false;
    const OutcomeCount* firstSkip = nullptr;
    bool oneStatus = true;
    for (const OutcomeCount& entry : counts) {
        if (entry.count == 0)
            continue;
        if (entry.outcome == Outcome::Done) {
            anyDone = true;
            continue;
        }
        if (!firstSkip)
            firstSkip = &entry;
        else if (exitStatusOf(entry.outcome) != exitStatusOf(firstSkip->outcome))
            oneStatus = false;
    }
    if (!firstSkip)
        return Outcome::Done;
    // A single file done next to any skip makes the run PartlyDone, even when all skips agree.
    return !anyDone && oneStatus ? firstSkip->outcome : Outcome::PartlyDone;
}

bool isNoSpaceError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

std::string writeErrorCause(int error)
{
    // Several errno values share a text; an errno not listed is named by its number, e.g. 22 gives
    // "系统错误 22".
    switch (error) {
    case ENOSPC:
        return "磁盘空间不足";
    case EFBIG:
        return "文件超过了允许的大小";
    case EDQUOT:
        return "超出磁盘配额";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "只读的文件系统";
    case EIO:
        return "磁盘读写错误";
    case ENOENT:
    case ENOTDIR:
        return "保存位置的文件夹不存在";
    case EISDIR:
        return "保存位置是文件夹";
    case ENAMETOOLONG:
        return "文件名太长";
    case EMFILE:
    case ENFILE:
        return "打开的文件太多";
    case ENOMEM:
        return "内存不足";
    case EXDEV:
        return "不能跨文件系统写入";
    case EBUSY:
    case ETXTBSY:
        return "文件正被占用";
    case EPIPE:
        return "输出已关闭";
    default:
        break;
    }
    return "系统错误 " + std::to_string(error);
}

std::string outcomeText(Outcome outcome, OutcomeSubject subject)
{
    // The subject matters only for WrongPassword; the outcomes told elsewhere fall to the empty
    // string.
    switch (outcome) {
    case Outcome::BadKey:
        return "请使用正确的公钥，非正确的公钥加密后会造成，无法解密！";
    case Outcome::WrongPassword:
        return subject == OutcomeSubject::Mail ? "输入的私钥密码不正确！" : "输入的密码错误！";
    case Outcome::NotOurs:
        return "该文件不是本程序所加密的文件！或是未加密文件。";
    case Outcome::OtherKind:
        return "该文件是文件夹加密或批量加密的文件，请用文件夹加密或批量加密工具解密！";
    case Outcome::AlreadyEncrypted:
        return "该文件已是加密文件，重复加密会导致解密出错！";
    case Outcome::Damaged:
        return "文件已损坏或不完整，无法解密！没有写入任何文件。";
    case Outcome::Done:
    case Outcome::Cancelled:
    case Outcome::BadPassword:
    case Outcome::ReadFailed:
    case Outcome::WriteFailed:
    case Outcome::PartlyDone:
        break;
    }
    return {};
}

std::string readFailureText(ReadStatus status, ReadPurpose purpose)
{
    switch (status) {
    case ReadStatus::Missing:
        return "文件不存在";
    case ReadStatus::NotRegularFile:
        return "不是普通文件，无法读取";
    case ReadStatus::TooLarge:
        // A purpose of Other, or one outside the enumerators, gets the generic too-large text.
        switch (purpose) {
        case ReadPurpose::Encryption:
            return tooLargeToEncryptText();
        case ReadPurpose::Decryption:
            return "文件大于本程序能加密的大小，不是本程序所加密的文件";
        case ReadPurpose::Other:
            break;
        }
        return "文件太大，无法读取";
    case ReadStatus::NoMemory:
        return "内存不足";
    case ReadStatus::Unreadable:
    case ReadStatus::Ok:
        break;
    }
    return "文件无法读取";
}

std::string writeFailureText(const WriteResult& result, bool targetExisted)
{
    // These two statuses ignore error and targetExisted. Every other status is a generic failure
    // whose nonzero errno goes in brackets, e.g. EACCES with no target gives
    // "写入失败（没有写入权限），没有写入任何文件".
    if (result.status == WriteStatus::TargetNotRegular)
        return "输出位置不是普通文件，没有写入";
    if (result.status == WriteStatus::UntrustedLink)
        return "输出位置是其他用户在共享文件夹中放的符号链接，为安全没有写入";
    std::string text = "写入失败";
    if (result.error != 0)
        text += "（" + writeErrorCause(result.error) + "）";
    return text + (targetExisted ? "，原有文件没有改动" : "，没有写入任何文件");
}

} // namespace corvane
