/*
 * Looks for an executable file called name first in besideFolder, when one is given, then in each
 * entry of the colon-separated searchPath in order, returning the first hit; entries that are not
 * absolute are skipped.
 */
#include "common/program_search.h"

#include <unistd.h>

#include <system_error>

namespace corvane {

namespace {

bool isExecutableFile(const std::filesystem::path& path)
{
    std::error_code error;
    // The error_code form keeps is_regular_file from throwing on a path it cannot inspect; access
    // then asks whether the file may be run.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::filesystem::path> locateProgram(std::string_view name,
                                                   const std::filesystem::path& besideFolder,
                                                   std::string_view searchPath)
{
    if (!besideFolder.empty()) {
        if (auto beside = besideFolder / name; isExecutableFile(beside))
            return beside;
    }
    while (true) {
        // With no colon left, end is npos and substr takes the rest, so the last entry is tried
        // too: "/usr/bin::bin" tries only /usr/bin.
        const std::size_t end = searchPath.find(':');
        const std::string_view folder = searchPath.substr(0, end);
        // An empty entry would mean the current directory: never run a program from there.
        if (!folder.empty() && folder.front() == '/') {
            if (auto candidate = std::filesystem::path(folder) / name; isExecutableFile(candidate))
                return candidate;
        }
        if (end == std::string_view::npos)
            break;
        searchPath.remove_prefix(end + 1);
    }
    return std::nullopt;
}

} // namespace corvane
