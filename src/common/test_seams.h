#pragma once

// The one place where the core lets tests reach inside it: hooks for fault injection that the
// programs never set.

#include <functional>

namespace corvane {

// Called after the temporary file of a write is complete and synced, just before it is renamed
// over the target (by writeFileAtomically and FileGroupWriter alike): a test can crash there,
// or change the target, and see what stays. Empty in the programs.
void setBeforeRenameHookForTesting(std::function<void()> hook);

} // namespace corvane
