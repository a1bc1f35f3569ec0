#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

// Where the batch tool keeps its two folders. A portable copy keeps them beside its program
// file. An installed copy cannot (or, run by root, must not) write into a system program
// folder such as /usr/bin: its folders live in a visible folder of the user's home instead.
inline constexpr std::string_view PER_USER_BATCH_FOLDER_NAME = "vanfold";

struct BatchHome
{
    std::filesystem::path folder; // the folder that holds the two folders
    bool perUser = false;         // the home folder's, not the program folder
};

// programFolder: the folder of the program file; homeFolder: the user's home.
BatchHome batchHome(const std::filesystem::path& programFolder,
                    const std::filesystem::path& homeFolder);

} // namespace corvane
