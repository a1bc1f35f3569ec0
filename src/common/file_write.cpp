#include "common/file_write.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_read.h"
#include "common/test_seams.h"

namespace corvane {

namespace {

using FileStatus = struct stat;

std::function<void()>& beforeRenameHook()
{
    static std::function<void()> hook;
    return hook;
}

mode_t currentUmask()
{
    // The kernel reports the umask without changing it; the umask() round trip below would
    // briefly widen it for every other thread.
    const FileContent status = readWholeFile("/proc/self/status", 1 << 20, 0);
    if (status.status == ReadStatus::Ok) {
        const std::string_view text = asText(status.bytes);
        constexpr std::string_view kKey = "\nUmask:";
        if (const auto at = text.find(kKey); at != std::string_view::npos) {
            std::string_view value = text.substr(at + kKey.size());
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            unsigned mask = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), mask, 8);
            if (error == std::errc{}) {
                return static_cast<mode_t>(mask & 0777U);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The mode a written file gets (see ModeRule).
mode_t modeFor(const std::optional<FileStatus>& existing, std::optional<unsigned> newFileMode,
               ModeRule modeRule)
{
    if (!existing || modeRule == ModeRule::Always) {
        return static_cast<mode_t>(newFileMode.value_or(0666) & 07777) & ~currentUmask();
    }
    mode_t mode = existing->st_mode & 07777;
    if (modeRule == ModeRule::NoWiderThanSource && newFileMode) {
        // The set-user-ID, set-group-ID and sticky bits too: a replaced program must not stay
        // set-user-ID with content it never had.
        mode &= ~static_cast<mode_t>(07777 & ~*newFileMode);
    }
    return mode;
}

} // namespace

// Gives the new file the old target's mode and owner, or the mode ModeRule gives it. Failures
// are not fatal: some file systems (FAT, root-squashed NFS) refuse the change, and the file
// then keeps the mode it was created with, which is never wider than 0600.
void applyWriteMode(int fd, const std::optional<FileStatus>& existing,
                    std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    // The owner first: chown clears the set-user-ID and set-group-ID bits.
    if (existing && ::geteuid() == 0 && ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        // The file keeps the owner it was created with, as said above.
    }
    (void)::fchmod(fd, modeFor(existing, newFileMode, modeRule));
}

// Writes a temporary file with the new content, mode and owner, not yet synced.
int writeTemporary(TemporaryFile& temp, std::span<const ByteView> parts,
                   const std::optional<FileTail>& tail, const std::optional<FileStatus>& existing,
                   std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    if (const int error = temp.create(); error != 0) {
        return error;
    }
    if (const int error = writeContent(temp.fd(), parts, tail); error != 0) {
        return error;
    }
    // The mode before fsync, so that it is as durable as the data.
    applyWriteMode(temp.fd(), existing, newFileMode, modeRule);
    return 0;
}

// Puts a complete, synced temporary file in place of `name`.
WriteResult publish(int dirFd, TemporaryFile& temp, const std::string& name,
                    const std::optional<FileVersion>& replaces)
{
    if (const int error = temp.giveName(); error != 0) {
        return writeFailed(error);
    }
    if (const auto& hook = beforeRenameHook()) {
        hook();
    }
    // A file rewritten in place is replaced only while it is still exactly what was read: an
    // edit made meanwhile must not be overwritten by the output of the older content.
    if (replaces) {
        FileStatus info{};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? WriteResult{WriteStatus::TargetChanged, 0}
                                   : writeFailed(errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return {WriteStatus::TargetNotRegular, 0};
        }
        if (versionOf(info) != *replaces) {
            return {WriteStatus::TargetChanged, 0};
        }
    }
    if (::renameat(dirFd, temp.name().c_str(), dirFd, name.c_str()) != 0) {
        return writeFailed(errno);
    }
    temp.commit();
    return {WriteStatus::Ok, 0};
}

void setBeforeRenameHookForTesting(std::function<void()> hook)
{
    beforeRenameHook() = std::move(hook);
}

} // namespace corvane
