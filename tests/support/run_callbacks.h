/*
 * Adapts RunObserver to five optional std::function members. Each override forwards its arguments
 * unchanged to the matching member when one is set, and otherwise does nothing. A test assigns
 * only the callbacks it checks.
 */
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

#include "runs/run_outcome.h"

namespace corvane::test {

// A run observer made of whichever steps a test wants to hear; the others are ignored.
class RunCallbacks final : public RunObserver
{
public:
    std::function<void(std::span<const std::filesystem::path> names)> onListed;
    std::function<void(std::size_t index, const std::filesystem::path& name)> onStarted;
    std::function<void(int position)> onProgress;
    std::function<void(const StepBytes& bytes)> onBytes;
    std::function<void(std::size_t index, const std::filesystem::path& name, FileOutcome outcome)>
        onFinished;

    void filesListed(std::span<const std::filesystem::path> names) override
    {
        // The check is needed because calling an empty std::function throws
        // std::bad_function_call.
        if (onListed) {
            onListed(names);
        }
    }
    void fileStarted(std::size_t index, const std::filesystem::path& name) override
    {
        if (onStarted) {
            onStarted(index, name);
        }
    }
    void progressChanged(int position) override
    {
        if (onProgress) {
            onProgress(position);
        }
    }
    void bytesDone(const StepBytes& bytes) override
    {
        if (onBytes) {
            onBytes(bytes);
        }
    }
    void fileFinished(std::size_t index, const std::filesystem::path& name,
                      FileOutcome outcome) override
    {
        if (onFinished) {
            onFinished(index, name, outcome);
        }
    }
};

} // namespace corvane::test
