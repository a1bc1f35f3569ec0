#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <sys/stat.h>

#include "common/byte_set.h"
#include "common/direct_write.h"
#include "common/file_version.h"
#include "common/temporary_files.h"
#include "common/write_result.h"

namespace corvane {

// Which permission bits a written file gets.
enum class ModeRule {
    KeepExisting, // a replaced file keeps its mode; a new file gets newFileMode less the umask
    Always,       // newFileMode less the umask, for a replaced file too (files of secrets)
    // newFileMode is the permission bits of the file the output is made from (the plain file
    // of an encryption, the encrypted file of a decryption): an output is never more readable
    // than its source. A new file gets them less the umask; a replaced file keeps its mode
    // less every permission bit the source lacks.
    NoWiderThanSource,
};

// The steps both writers (writeFileAtomically, FileGroupWriter) take for every file.

// The file a write replaces: the target itself or, written through, the file its symlinks name.
struct ResolvedTarget
{
    WriteResult outcome{WriteStatus::Ok, 0};
    std::filesystem::path path;
    std::optional<struct stat> existing; // empty for a new file
};

// Creates the temporary file and writes the new content, mode and owner into it, not yet
// synced. 0 or an errno.
int writeTemporary(TemporaryFile& temp, std::span<const ByteView> parts,
                   const std::optional<FileTail>& tail, const std::optional<struct stat>& existing,
                   std::optional<unsigned> newFileMode, ModeRule modeRule);

// Gives a written file the old target's mode and owner, or the mode the rule gives it; a file
// system that refuses leaves the mode it was created with (never wider than 0600).
void applyWriteMode(int fd, const std::optional<struct stat>& existing,
                    std::optional<unsigned> newFileMode, ModeRule modeRule);

// Puts a complete, synced temporary file in place of `name` in the folder. With `replaces`,
// only while the file there is still exactly that version.
WriteResult publish(int dirFd, TemporaryFile& temp, const std::string& name,
                    const std::optional<FileVersion>& replaces);

} // namespace corvane
