#pragma once

#include "common/byte_set.h"
#include "common/password_rules.h"
#include "operations/file_operations.h"

namespace corvane {

// Encrypts the input for the holder of a public key (as pasted: white space is dropped). A key
// the key tab could not have made is BadKey, told after the file's own faults; nothing is
// written. Mail files decrypt with decryptFrameAFile and the private password.
OperationResult encryptMailFile(OperationInput input, const OperationOutput& output,
                                ByteView publicKeyText, BlockCipher& cipher,
                                const OperationHooks& hooks = {});

// A public key made from a private password (GBK bytes) under the key tab's rule, or why not.
struct PublicKeyResult
{
    PasswordCheck check = PasswordCheck::Empty;
    ByteSet key; // the key's text when check is Ok
};
PublicKeyResult makePublicKey(ByteView privatePassword);

} // namespace corvane
