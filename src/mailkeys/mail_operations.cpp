/*
 * Connects the public-key codec to the shared file operations. encryptMailFile turns a pasted key
 * back into a password and encrypts with two layers, reporting BadKey for a key it refuses.
 * makePublicKey checks the password against the key tab's rule before deriving any key.
 */
#include "mailkeys/mail_operations.h"

#include <utility>

#include "format/mail_image.h"
#include "format/text_codecs.h"

namespace corvane {

OperationResult encryptMailFile(OperationInput input, const OperationOutput& output,
                                ByteView publicKeyText, BlockCipher& cipher,
                                const OperationHooks& hooks)
{
    std::optional<ByteSet> password = passwordFromPublicKey(publicKeyText);
    OperationResult result =
        encryptFrameAFile(std::move(input), output, password ? ByteView(*password) : ByteView(),
                          kMailLayers, cipher, hooks, Outcome::BadKey);
    // The recovered password is wiped whatever the operation's outcome.
    if (password)
        wipe(*password);
    return result;
}

PublicKeyResult makePublicKey(ByteView privatePassword)
{
    PublicKeyResult result;
    result.check = checkPasswordBytes(privatePassword, kPrivatePasswordRule);
    if (result.check == PasswordCheck::Ok)
        result.key = derivePublicKey(privatePassword);
    return result;
}

} // namespace corvane
