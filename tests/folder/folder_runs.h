#pragma once

#include "folder/folder_crypt.h"

namespace corvane::test {

// The four kinds of folder run, for tests that go through each of them.
struct FolderRunKind
{
    const char* what;
    FolderMode mode;
    FolderDirection direction;
};

inline constexpr FolderRunKind kEveryFolderRun[] = {
    {"standard encryption", FolderMode::Standard, FolderDirection::Encrypt},
    {"standard decryption", FolderMode::Standard, FolderDirection::Decrypt},
    {"fast encryption", FolderMode::Fast, FolderDirection::Encrypt},
    {"fast decryption", FolderMode::Fast, FolderDirection::Decrypt},
};

} // namespace corvane::test
