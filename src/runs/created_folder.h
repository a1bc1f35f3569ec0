#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace corvane {

// The folders a run made for its output, so that a run that writes nothing leaves none of
// them behind.
class CreatedFolders
{
public:
    // Makes `folder` and whichever of its parents are missing, and remembers the ones it
    // made. False, with errno set, when the folder cannot be made (or a file stands there);
    // what it did make is then removed again.
    bool create(const std::filesystem::path& folder);

    bool madeAny() const { return !m_made.empty(); }

    // Removes the folders it made, the deepest first, each only while it is still the folder
    // that was made and still empty: a folder someone put a file into, or swapped for another,
    // stays. Forgets them either way.
    void removeIfEmpty();

private:
    struct Made
    {
        std::filesystem::path path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };
    std::vector<Made> m_made; // outermost first
};

} // namespace corvane
