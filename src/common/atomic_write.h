#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "common/byte_set.h"
#include "common/byte_stream.h"
#include "common/direct_write.h"
#include "common/file_write.h"
#include "common/write_result.h"

namespace corvane {

// What to do when the target of a write is a symlink.
enum class SymlinkPolicy {
    WriteThrough, // write the file it names (a target chosen in a save dialog)
    Refuse,       // report TargetNotRegular (folder and batch runs)
};

struct AtomicWriteOptions
{
    SymlinkPolicy symlinks = SymlinkPolicy::WriteThrough;
    std::optional<FileTail> tail = std::nullopt;        // copied after the parts
    std::optional<unsigned> newFileMode = std::nullopt; // default 0666
    ModeRule modeRule = ModeRule::KeepExisting;
};

// Replaces (or creates) target with the parts written in order, optionally followed by a tail
// of another file (which may be the target itself). The data goes to a temporary file in the
// folder of the resolved target (mode 0600 while it is written), with short writes handled,
// fsynced, given the old target's mode (and owner, when running as root) or, for a new file,
// newFileMode less the umask (default 0666; ModeRule says what a replaced file gets),
// renamed over the target, and the folder is fsynced. Either the old target or the complete new one
// survives a crash; a crash can leave a temporary file behind, which the next save into that folder
// clears (removeStaleTemporaryFiles).
WriteResult writeFileAtomically(const std::filesystem::path& target,
                                std::span<const ByteView> parts,
                                const AtomicWriteOptions& options = {});

// writeFileAtomically for a stream: the bytes written go to the temporary file, and finish()
// makes it durable and puts it in place of the target. Until then the target is untouched, and
// a sink that goes without finishing (a failure, a signal) leaves no file behind.
class AtomicFileSink final : public StreamSink
{
public:
    AtomicFileSink(std::filesystem::path target, AtomicWriteOptions options);
    ~AtomicFileSink() override;
    AtomicFileSink(const AtomicFileSink&) = delete;
    AtomicFileSink& operator=(const AtomicFileSink&) = delete;

    // Resolves the target and makes the temporary file: called before the first write.
    WriteResult open();
    StreamResult write(ByteView bytes) override;
    StreamResult finish() override;
    // Overwrites bytes written before (a frame whose check block was still being hashed).
    StreamResult patch(std::uint64_t offset, ByteView bytes) override;
    bool canPatch() const override { return true; }

    // Why the write failed, in the words of writeFileAtomically.
    WriteResult result() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace corvane
