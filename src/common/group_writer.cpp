#include "common/group_writer.h"

#include <cstdio>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "common/file_read.h"
#include "common/temporary_files.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

// The target of a group writer: a name directly in the folder it opened, a symlink refused.
ResolvedTarget resolveTargetIn(int dirFd, const std::string& name)
{
    FileStatus info{};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {{WriteStatus::Ok, 0}, name, std::nullopt};
        }
        return {writeFailed(errno), {}, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        return {{WriteStatus::TargetNotRegular, 0}, {}, {}};
    }
    return {{WriteStatus::Ok, 0}, name, info};
}

// syncfs reports write-back errors since Linux 5.8; before, it reports only its own failure.
bool syncfsReportsErrors()
{
    static const bool reports = [] {
        utsname name{};
        if (::uname(&name) != 0) {
            return false;
        }
        int major = 0;
        int minor = 0;
        if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) {
            return false;
        }
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
}

} // namespace

struct FileGroupWriter::State
{
    struct Staged
    {
        std::unique_ptr<TemporaryFile> temp;
        std::string name;
        std::optional<FileVersion> replaces;
    };

    // What a file to be staged as `name` replaces; a failure when it cannot be staged.
    ResolvedTarget resolve(const fs::path& name) const
    {
        if (!dirFd) {
            return {writeFailed(openError), {}, {}};
        }
        if (!isPlainName(name)) {
            return {writeFailed(EINVAL), {}, {}};
        }
        return resolveTargetIn(dirFd.get(), name.string());
    }

    // Takes a complete temporary file into the group.
    void add(std::unique_ptr<TemporaryFile> temp, const fs::path& name,
             const std::optional<FileVersion>& replaces)
    {
        FileStatus info{};
        if (::fstat(temp->fd(), &info) == 0) {
            bytes += static_cast<std::uint64_t>(info.st_size);
        }
        staged.push_back({std::move(temp), name.string(), replaces});
    }

    UniqueFd dirFd;
    int openError = 0;
    std::vector<Staged> staged;
    std::uint64_t bytes = 0;
};

GroupFileSink::GroupFileSink(Maker /*maker*/, int dirFd, int openError)
    : m_error(openError)
{
    if (m_error != 0) {
        return;
    }
    m_temp = std::make_unique<TemporaryFile>(dirFd);
    m_error = m_temp->create();
    if (m_error != 0) {
        m_temp.reset();
    }
}

GroupFileSink::~GroupFileSink() = default;

StreamResult GroupFileSink::write(ByteView bytes)
{
    if (m_error == 0) {
        m_error = writeAll(m_temp->fd(), bytes);
        if (m_error != 0) {
            m_temp.reset(); // what it holds is no use now: it goes at once
        }
    }
    return {};
}

FileGroupWriter::FileGroupWriter(const fs::path& folder)
    : m_state(std::make_unique<State>())
{
    m_state->dirFd = openFolder(folder);
    if (!m_state->dirFd) {
        m_state->openError = errno;
    }
}

FileGroupWriter::FileGroupWriter(UniqueFd folder, int openError)
    : m_state(std::make_unique<State>())
{
    m_state->dirFd = std::move(folder);
    if (!m_state->dirFd) {
        m_state->openError = openError != 0 ? openError : EBADF;
    }
}

FileGroupWriter::~FileGroupWriter() = default;

std::size_t FileGroupWriter::stagedFiles() const
{
    return m_state->staged.size();
}

std::uint64_t FileGroupWriter::stagedBytes() const
{
    return m_state->bytes;
}

WriteResult FileGroupWriter::stage(const fs::path& name, std::span<const ByteView> parts,
                                   const std::optional<FileTail>& tail,
                                   const std::optional<FileVersion>& replaces,
                                   std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    const ResolvedTarget resolved = m_state->resolve(name);
    if (resolved.outcome.status != WriteStatus::Ok) {
        return resolved.outcome;
    }
    auto temp = std::make_unique<TemporaryFile>(m_state->dirFd.get());
    if (const int error =
            writeTemporary(*temp, parts, tail, resolved.existing, newFileMode, modeRule);
        error != 0) {
        return writeFailed(error);
    }
    m_state->add(std::move(temp), name, replaces);
    return {WriteStatus::Ok, 0};
}

std::unique_ptr<GroupFileSink> FileGroupWriter::openFile() const
{
    return std::make_unique<GroupFileSink>(GroupFileSink::Maker(), m_state->dirFd.get(),
                                           m_state->dirFd ? 0 : m_state->openError);
}

WriteResult FileGroupWriter::stage(const fs::path& name, std::unique_ptr<GroupFileSink> file,
                                   const std::optional<FileVersion>& replaces,
                                   std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    const ResolvedTarget resolved = m_state->resolve(name);
    if (resolved.outcome.status != WriteStatus::Ok) {
        return resolved.outcome;
    }
    if (!file || file->error() != 0) {
        return writeFailed(file ? file->error() : EINVAL);
    }
    applyWriteMode(file->m_temp->fd(), resolved.existing, newFileMode, modeRule);
    m_state->add(std::move(file->m_temp), name, replaces);
    return {WriteStatus::Ok, 0};
}

std::vector<WriteResult>
FileGroupWriter::commit(const std::function<void(std::size_t, const WriteResult&)>& committed)
{
    std::vector<State::Staged> staged = std::move(m_state->staged);
    m_state->staged.clear();
    m_state->bytes = 0;
    std::vector<WriteResult> results(staged.size(), WriteResult{WriteStatus::Ok, 0});
    // One flush of the file system makes the whole group durable with one journal commit and
    // one cache flush, where an fsync per file costs both for every file. syncfs reports
    // write-back errors only on newer kernels; elsewhere, or when it fails, each file is
    // fsynced on its own. After it, waiting on each file's pages (already written: nothing to
    // do) reports an error met while writing that file.
    const bool together =
        staged.size() > 1 && syncfsReportsErrors() && ::syncfs(m_state->dirFd.get()) == 0;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        const int fd = staged[i].temp->fd();
        const int status =
            together ? ::sync_file_range(fd, 0, 0,
                                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                             SYNC_FILE_RANGE_WAIT_AFTER)
                     : ::fsync(fd);
        if (status != 0) {
            results[i] = writeFailed(errno);
        }
    }
    bool renamed = false;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        State::Staged& file = staged[i];
        if (results[i].status == WriteStatus::Ok) {
            results[i] = publish(m_state->dirFd.get(), *file.temp, file.name, file.replaces);
            renamed = renamed || results[i].status == WriteStatus::Ok;
        }
        file.temp.reset(); // a failed file's temporary goes at once
        if (committed) {
            committed(i, results[i]);
        }
    }
    if (renamed) {
        (void)::fsync(m_state->dirFd.get());
    }
    return results;
}

} // namespace corvane
