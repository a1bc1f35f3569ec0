/*
 * Wipes through libsodium so the zeroing is not dropped by the compiler.
 */
#include "common/secret_bytes.h"

#include <sodium.h>

namespace corvane {

void wipeBlock(void* block, std::size_t bytes) noexcept
{
    if (block != nullptr && bytes > 0)
        sodium_memzero(block, bytes);
}

SecretBytes takeSecret(ByteSet&& bytes)
{
    SecretBytes secret = toSecretBytes(bytes);
    // The source is wiped only once its copy exists.
    wipe(bytes);
    return secret;
}

} // namespace corvane
