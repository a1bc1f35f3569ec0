#include "common/atomic_write.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/temporary_files.h"
#include "common/unique_fd.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

ResolvedTarget resolveTarget(const fs::path& target, SymlinkPolicy symlinks)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit for a path
    fs::path current = target;
    for (int links = 0;; ++links) {
        FileStatus info{};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return {{WriteStatus::Ok, 0}, current, std::nullopt};
            }
            return {writeFailed(errno), {}, {}};
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!S_ISREG(info.st_mode)) {
                return {{WriteStatus::TargetNotRegular, 0}, {}, {}};
            }
            return {{WriteStatus::Ok, 0}, current, info};
        }
        if (symlinks == SymlinkPolicy::Refuse) {
            return {{WriteStatus::TargetNotRegular, 0}, {}, {}};
        }
        if (links == kMaxLinks) {
            return {writeFailed(ELOOP), {}, {}};
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(current, error);
        if (error) {
            return {writeFailed(error.value()), {}, {}};
        }
        // A relative link is relative to the folder that holds it.
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
}

} // namespace

WriteResult writeFileAtomically(const fs::path& target, std::span<const ByteView> parts,
                                const AtomicWriteOptions& options)
{
    const ResolvedTarget resolved = resolveTarget(target, options.symlinks);
    if (resolved.outcome.status != WriteStatus::Ok) {
        return resolved.outcome;
    }
    const fs::path name = resolved.path.filename();
    if (name.empty() || name == "." || name == "..") {
        return writeFailed(EISDIR);
    }
    const fs::path folder =
        resolved.path.has_parent_path() ? resolved.path.parent_path() : fs::path(".");
    const UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) {
        return writeFailed(errno);
    }
    // What an earlier save here left behind when it was interrupted.
    removeStaleTemporaryFiles(dirFd.get());

    TemporaryFile temp(dirFd.get());
    if (const int error = writeTemporary(temp, parts, options.tail, resolved.existing,
                                         options.newFileMode, options.modeRule);
        error != 0) {
        return writeFailed(error);
    }
    if (::fsync(temp.fd()) != 0) {
        return writeFailed(errno);
    }
    const WriteResult result = publish(dirFd.get(), temp, name.string(), std::nullopt);
    if (result.status == WriteStatus::Ok) {
        // The new file is in place now. Some file systems refuse fsync on a folder; reporting
        // a failure here would wrongly claim that the old file is still there.
        (void)::fsync(dirFd.get());
    }
    return result;
}

} // namespace corvane
