#pragma once

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "batch/batch_crypt.h"
#include "support/test_files.h"

namespace corvane::test {

// Everything a run told its observer, in order.
class RecordingObserver final : public BatchObserver
{
public:
    std::size_t finished = 0;

    struct File
    {
        std::filesystem::path name;
        std::vector<int> progress;
        std::filesystem::path next; // empty after the last file
    };

    void filesListed(std::size_t count) override { listed = count; }
    void fileStarted(const std::filesystem::path& name) override
    {
        files.push_back({name, {}, {}});
    }
    void progressChanged(int percent) override { files.back().progress.push_back(percent); }
    // Files finish in the order they started, a written one once its commit group is in place.
    void fileFinished(const std::filesystem::path* nextName) override
    {
        if (finished < files.size()) {
            files[finished].next = nextName ? *nextName : std::filesystem::path();
        }
        ++finished;
    }

    const File& file(const std::filesystem::path& name) const
    {
        for (const File& f : files) {
            if (f.name == name) {
                return f;
            }
        }
        std::abort();
    }

    std::size_t listed = 0;
    std::vector<File> files;
};

} // namespace corvane::test
