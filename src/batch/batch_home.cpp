/*
 * Chooses where the batch tool's folders live. They go beside the program when its folder is
 * neither a system program folder nor unwritable, and otherwise under the home folder; the
 * returned flag tells which.
 */
#include "batch/batch_home.h"

#include <unistd.h>

#include <system_error>

namespace corvane {

namespace {

// The folders a package installs programs into; /bin and /sbin are the same on merged systems.
bool isSystemProgramFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(folder, error);
    // When canonicalisation fails, the path is compared as given, so a spelling such as
    // /usr/bin/../bin is then not recognised.
    const std::filesystem::path& shown = error ? folder : resolved;
    for (const char* system : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin", "/bin",
                               "/sbin", "/usr/games"}) {
        if (shown == std::filesystem::path(system))
            return true;
    }
    return false;
}

} // namespace

BatchHome batchHome(const std::filesystem::path& programFolder,
                    const std::filesystem::path& homeFolder)
{
    const bool portable =
        !isSystemProgramFolder(programFolder) && ::access(programFolder.c_str(), W_OK) == 0;
    // An empty homeFolder falls back to the program folder, with false, even when that folder is a
    // system one.
    if (portable || homeFolder.empty())
        return {programFolder, false};
    return {homeFolder / PER_USER_BATCH_FOLDER_NAME, true};
}

} // namespace corvane
