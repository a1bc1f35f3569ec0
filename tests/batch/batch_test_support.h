/*
 * Records the calls a run makes on its RunObserver so that tests can check them afterwards.
 * filesListed resets the record. Each fileStarted appends an entry, later progress goes to that
 * entry, and fileFinished sets its outcome. Tests then look entries up by name through file().
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "runs/run_outcome.h"

namespace corvane::test {

// Everything the last run told its observer, in order.
class RecordingObserver final : public RunObserver
{
public:
    std::size_t finished = 0;

    struct File
    {
        std::filesystem::path name;
        std::vector<int> progress;
        FileOutcome outcome = FileOutcome::Done;
    };

    void filesListed(std::span<const std::filesystem::path> names) override
    {
        listed = names.size();
        files.clear();
        finished = 0;
    }
    void fileStarted(std::size_t, const std::filesystem::path& name) override
    {
        files.push_back({name, {}, {}});
    }
    void progressChanged(int percent) override { files.back().progress.push_back(percent); }
    // Files finish in the order they started, a written one once its commit group is in place.
    void fileFinished(std::size_t index, const std::filesystem::path& name,
                      FileOutcome outcome) override
    {
        // finished is also the index the next call must carry. For example, after files 0 and 1
        // finish, only index 2 is accepted, and only if a file was started there under the same
        // name.
        if (index != finished || index >= files.size() || files[index].name != name) {
            ADD_FAILURE() << "finished out of order, or never started: " << name;
            return;
        }
        files[index].outcome = outcome;
        ++finished;
    }

    const File& file(const std::filesystem::path& name) const
    {
        for (const File& f : files) {
            if (f.name == name) {
                return f;
            }
        }
        // A name that never started ends the test program, since there is no File to return a
        // reference to.
        std::abort();
    }

    std::size_t listed = 0;
    std::vector<File> files;
};

} // namespace corvane::test
