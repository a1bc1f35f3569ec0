#pragma once

namespace corvane {

enum class WriteStatus {
    Ok,
    TargetNotRegular, // an existing target that is not a regular file (or a refused symlink)
    UntrustedLink,    // a symlink that another user planted in a shared folder (like /tmp)
    TargetChanged,    // the file to be replaced is no longer the version read (written, renamed
                      // over or removed since): it is left as it is now
    Failed,           // any I/O failure; the old target is intact and no temporary file is left
};

struct WriteResult
{
    WriteStatus status = WriteStatus::Failed;
    int error = 0; // errno of the failing step, 0 on success
};

inline WriteResult writeFailed(int error)
{
    return {WriteStatus::Failed, error};
}

} // namespace corvane
