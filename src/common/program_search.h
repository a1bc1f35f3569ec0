#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvane {

// Finds a program that ships with ours: first beside the calling program (a portable copy
// unpacked into one folder), then in the folders of a PATH-style list (the caller's search
// path: a desktop's, or a test's own). Only executable regular files in absolute folders count.
std::optional<std::filesystem::path> locateProgram(std::string_view name,
                                                   const std::filesystem::path& besideFolder,
                                                   std::string_view searchPath);

} // namespace corvane
