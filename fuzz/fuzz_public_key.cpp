// Pasted public keys: any text must either be refused or give a password that the key tab
// could have made the key from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "format/text_codecs.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<ByteSet> password = passwordFromPublicKey(ByteView(data, size));
    if (!password) {
        return 0;
    }
    if (password->size() < kShortestPrivatePassword || password->size() > kLongestPrivatePassword) {
        std::abort();
    }
    for (const Byte byte : *password) {
        if (byte == 0) {
            std::abort();
        }
    }
    // An accepted password must come back from a key made of it, or mail made for the pasted
    // key could be opened with a password nobody knows.
    if (recoverPrivatePassword(derivePublicKey(*password)) != *password) {
        std::abort();
    }
    return 0;
}
