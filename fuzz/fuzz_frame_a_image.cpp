// File- and mail-tab images, opened with a fixed password. Seeds: the golden file-tab image
// (tests/data/golden/file_tab.cvd) is written under this password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cipher/block_cipher.h"
#include "format/encrypted_frame.h"
#include "format/file_image.h"

using namespace corvane;

namespace {

// "金钥123" in GBK.
constexpr std::string_view kPassword = "\xBD\xF0\xD4\xBF"
                                       "123";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static BlockCipher cipher;
    const ByteView image(data, size);
    const DecryptedImage result =
        decryptFrameAImage(ByteSet(image.begin(), image.end()), asBytes(kPassword), cipher);
    if (result.status != FrameStatus::Opened && !result.content.empty()) {
        std::abort(); // a failure must never hand out content
    }
    return 0;
}
