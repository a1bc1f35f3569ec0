#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/byte_set.h"
#include "common/byte_stream.h"
#include "common/direct_write.h"
#include "common/file_version.h"
#include "common/file_write.h"
#include "common/unique_fd.h"
#include "common/write_result.h"

namespace corvane {

// The new content of one file of a group, written as a stream into a temporary file of the
// group writer's folder ahead of the file's turn to be staged; any thread may fill one. A write
// that fails is kept and what follows is dropped, so that the stream still runs to its end and
// its own checks (a layer that does not authenticate, a marker met) speak first; staging the
// file then reports the failure. A file that is never staged goes with the object, leaving
// nothing behind.
class GroupFileSink final : public StreamSink
{
    // Only a group writer makes one (openFile), for its own folder.
    class Maker
    {
        friend class FileGroupWriter;
        Maker() = default;
    };

public:
    GroupFileSink(Maker, int dirFd, int openError);
    ~GroupFileSink() override;
    GroupFileSink(const GroupFileSink&) = delete;
    GroupFileSink& operator=(const GroupFileSink&) = delete;

    StreamResult write(ByteView bytes) override;
    StreamResult finish() override { return {}; }

    // The errno of the first failure (making the file, or a write), 0 while there is none.
    int error() const { return m_error; }

private:
    friend class FileGroupWriter;

    std::unique_ptr<TemporaryFile> m_temp;
    int m_error = 0;
};

// Writes several files into one folder and makes them durable together: each file goes to a
// temporary of its own; commit() flushes them all, then renames each over its target and
// fsyncs the folder once. Per file the guarantee is that of writeFileAtomically: after a
// crash every target is either as it was or complete. Symlink targets are refused. Files
// staged but not committed are discarded when the writer goes.
class FileGroupWriter
{
public:
    explicit FileGroupWriter(const std::filesystem::path& folder);
    // Writes into a folder already opened (openFolder); the descriptor is the writer's. An
    // empty one makes every stage fail with openError (the errno of the failed open).
    explicit FileGroupWriter(UniqueFd folder, int openError = EBADF);
    ~FileGroupWriter();
    FileGroupWriter(const FileGroupWriter&) = delete;
    FileGroupWriter& operator=(const FileGroupWriter&) = delete;

    // Writes the new content of folder/name to a temporary file; nothing visible changes yet.
    // `replaces`: the target must still be exactly that version of the file when it is replaced
    // (a file rewritten in place), else its commit reports TargetChanged (TargetNotRegular for
    // a symlink or another kind of file now there) and the target stays as it is. The mode follows
    // newFileMode and modeRule as for writeFileAtomically.
    WriteResult stage(const std::filesystem::path& name, std::span<const ByteView> parts,
                      const std::optional<FileTail>& tail = std::nullopt,
                      const std::optional<FileVersion>& replaces = std::nullopt,
                      std::optional<unsigned> newFileMode = std::nullopt,
                      ModeRule modeRule = ModeRule::KeepExisting);
    // A file's new content, streamed in ahead of its stage(); safe to call from any thread.
    std::unique_ptr<GroupFileSink> openFile() const;
    // stage() for content streamed into file: the target is checked as above, then the file
    // takes its mode and waits for the commit. A failure that the file met is reported here.
    WriteResult stage(const std::filesystem::path& name, std::unique_ptr<GroupFileSink> file,
                      const std::optional<FileVersion>& replaces = std::nullopt,
                      std::optional<unsigned> newFileMode = std::nullopt,
                      ModeRule modeRule = ModeRule::KeepExisting);
    std::size_t stagedFiles() const;
    std::uint64_t stagedBytes() const;

    // Commits every staged file, in the order staged; `committed` hears each result as soon
    // as the file is renamed into place (or failed). Returns the results in that order.
    std::vector<WriteResult>
    commit(const std::function<void(std::size_t index, const WriteResult&)>& committed = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace corvane
