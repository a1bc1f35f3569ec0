#pragma once

#include <cstdint>
#include <functional>

namespace corvane {

// How far the work on one file has come, as the core reports it and a window or a terminal
// shows it.

// Progress within the current file, at the fixed positions of each step (0 to 100).
using FileProgress = std::function<void(int position)>;

// Reports a position to progress when there is one; a negative position is not reported.
void reportProgress(const FileProgress& progress, int position);

// How far the long step of the current file has come: the file streamed through its layers,
// `done` of `total` bytes. The step runs between two of the fixed positions, `from` (reported
// before it) and `to` (reported once it ends), so a window can move its bar between them.
struct StepBytes
{
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    int from = 0;
    int to = 0;

    // The position between `from` and `to` that the bytes done stand for.
    int position() const;
};
using StepBytesProgress = std::function<void(const StepBytes& bytes)>;

} // namespace corvane
