#pragma once

#include <cstdint>
#include <utility>

#include "common/byte_set.h"
#include "format/file_image.h"

namespace corvane {

class BlockCipher;

// A mail-encrypted file is a file-tab image with one more data-encryption layer:
//
//   KIND_MARKER | checkBlock(p) | CHECK_SEPARATOR | EncryptData(EncryptData(encryptBuffer(c, p) |
//   len))
//
// The outer layer carries the nested flag, so a reader removes exactly the layers a file
// has: the mail tab reads file-tab files whole and the file tab reads mail files whole.
inline constexpr int kMailLayers = 2;

// The size of the mail image of contentBytes of content under a password of passwordBytes.
constexpr std::uint64_t mailImageSize(std::uint64_t contentBytes, std::uint64_t passwordBytes)
{
    return frameAImageSize(contentBytes, passwordBytes, kMailLayers);
}

// The bytes of the mail-encrypted file of content, built in content's buffer (moved in).
// The caller has refused content that already holds KIND_MARKER.
inline ByteSet mailEncryptImage(ByteSet content, ByteView password, BlockCipher& cipher,
                                const ImageStepDone& stepDone = {})
{
    return encryptFrameAImage(std::move(content), password, cipher, kMailLayers, stepDone);
}

// The plain content of a mail (or file-tab) image, or why there is none.
inline DecryptedImage mailDecryptImage(ByteSet image, ByteView password, BlockCipher& cipher,
                                       const ImageStepDone& stepDone = {})
{
    return decryptFrameAImage(std::move(image), password, cipher, stepDone);
}

} // namespace corvane
