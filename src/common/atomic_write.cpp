#include "common/atomic_write.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_write.h"
#include "common/temporary_files.h"
#include "common/unique_fd.h"
#include "common/writeback.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

// Whether the kernel's rule for links in shared folders (fs.protected_symlinks) lets this
// process follow the link at `link`: a link in a sticky, world-writable folder (like /tmp) is
// followed only when the caller or the folder's owner owns it. Resolving the link ourselves
// must not step around that rule: another user could plant one there to a file of ours.
bool mayFollowLink(const fs::path& link, const FileStatus& linkInfo)
{
    if (linkInfo.st_uid == ::geteuid()) {
        return true;
    }
    const fs::path folder = link.has_parent_path() ? link.parent_path() : fs::path(".");
    FileStatus folderInfo{};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        return false;
    }
    const bool shared = (folderInfo.st_mode & S_ISVTX) != 0 && (folderInfo.st_mode & S_IWOTH) != 0;
    return !shared || folderInfo.st_uid == linkInfo.st_uid;
}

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
        if (!mayFollowLink(current, info)) {
            return {{WriteStatus::UntrustedLink, 0}, {}, {}};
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

struct AtomicFileSink::State
{
    fs::path target;
    AtomicWriteOptions options;
    std::optional<ResolvedTarget> resolved;
    std::string name;
    UniqueFd dirFd;
    std::unique_ptr<TemporaryFile> temp;
    std::optional<WritebackPacer> writeback;
    WriteResult outcome{WriteStatus::Ok, 0};

    StreamResult fail(WriteResult failure)
    {
        outcome = failure;
        temp.reset(); // removes the temporary file at once
        return streamFailed(StreamStatus::WriteFailed, failure.error);
    }
};

AtomicFileSink::AtomicFileSink(fs::path target, AtomicWriteOptions options)
    : m_state(std::make_unique<State>())
{
    m_state->target = std::move(target);
    m_state->options = std::move(options);
}

AtomicFileSink::~AtomicFileSink() = default;

WriteResult AtomicFileSink::open()
{
    State& s = *m_state;
    const ResolvedTarget resolved = resolveTarget(s.target, s.options.symlinks);
    if (resolved.outcome.status != WriteStatus::Ok) {
        s.outcome = resolved.outcome;
        return s.outcome;
    }
    s.resolved = resolved;
    const fs::path name = resolved.path.filename();
    if (name.empty() || name == "." || name == "..") {
        s.outcome = writeFailed(EISDIR);
        return s.outcome;
    }
    s.name = name.string();
    const fs::path folder =
        resolved.path.has_parent_path() ? resolved.path.parent_path() : fs::path(".");
    s.dirFd = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!s.dirFd) {
        s.outcome = writeFailed(errno);
        return s.outcome;
    }
    removeStaleTemporaryFiles(s.dirFd.get());
    s.temp = std::make_unique<TemporaryFile>(s.dirFd.get());
    if (const int error = s.temp->create(); error != 0) {
        s.temp.reset();
        s.outcome = writeFailed(error);
    } else {
        s.writeback.emplace(s.temp->fd());
    }
    return s.outcome;
}

StreamResult AtomicFileSink::write(ByteView bytes)
{
    State& s = *m_state;
    if (!s.temp) {
        return streamFailed(StreamStatus::WriteFailed, s.outcome.error ? s.outcome.error : EBADF);
    }
    if (const int error = writeAll(s.temp->fd(), bytes); error != 0) {
        return s.fail(writeFailed(error));
    }
    s.writeback->wrote(bytes.size());
    return {};
}

StreamResult AtomicFileSink::patch(std::uint64_t offset, ByteView bytes)
{
    State& s = *m_state;
    if (!s.temp) {
        return streamFailed(StreamStatus::WriteFailed, EBADF);
    }
    while (!bytes.empty()) {
        const ssize_t wrote =
            ::pwrite(s.temp->fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return s.fail(writeFailed(wrote < 0 ? errno : EIO));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
        offset += static_cast<std::uint64_t>(wrote);
    }
    return {};
}

StreamResult AtomicFileSink::finish()
{
    State& s = *m_state;
    if (!s.temp) {
        return streamFailed(StreamStatus::WriteFailed, EBADF);
    }
    // The mode before fsync, so that it is as durable as the data.
    applyWriteMode(s.temp->fd(), s.resolved->existing, s.options.newFileMode, s.options.modeRule);
    if (::fsync(s.temp->fd()) != 0) {
        return s.fail(writeFailed(errno));
    }
    const WriteResult published = publish(s.dirFd.get(), *s.temp, s.name, std::nullopt);
    if (published.status != WriteStatus::Ok) {
        s.outcome = published;
        s.temp.reset();
        return streamFailed(StreamStatus::WriteFailed, published.error);
    }
    (void)::fsync(s.dirFd.get());
    s.temp.reset();
    return {};
}

WriteResult AtomicFileSink::result() const
{
    return m_state->outcome;
}

} // namespace corvane
