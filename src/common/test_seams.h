#pragma once

// The one place where the core lets tests reach inside it: hooks for fault injection that the
// programs never set.

#include <cstddef>
#include <functional>
#include <optional>

namespace corvane {

// Called after the temporary file of a write is complete and synced, just before it is renamed
// over the target (by writeFileAtomically and FileGroupWriter alike): a test can crash there,
// or change the target, and see what stays. Empty in the programs.
void setBeforeRenameHookForTesting(std::function<void()> hook);

// Makes starting a thread beside the caller (common/side_work) fail as on a system out of
// threads once `allowed` more have started, so that a test sees the work fall back to the
// caller's thread; std::nullopt lifts the limit. Unlimited in the programs.
void limitSideThreadsForTesting(std::optional<std::size_t> allowed);

} // namespace corvane
