#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "common/byte_set.h"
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

} // namespace corvane
