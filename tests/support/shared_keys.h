#pragma once

#include <map>
#include <mutex>

#include "common/byte_set.h"
#include "format/encrypted_frame.h"

namespace corvane::test {

// The folder-file keys of a password, made once per test process: every keys value costs two
// password hashes, which tests that treat many files with one password would otherwise pay
// again and again.
inline PasswordKeys& sharedKeys(ByteView password)
{
    static std::mutex mutex;
    static std::map<ByteSet, PasswordKeys> keys;
    const std::lock_guard lock(mutex);
    const ByteSet id(password.begin(), password.end());
    auto found = keys.find(id);
    if (found == keys.end()) {
        found = keys.emplace(id, PasswordKeys::forFolderFiles(password)).first;
    }
    return found->second;
}

} // namespace corvane::test
