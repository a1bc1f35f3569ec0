#pragma once

#include <cstdint>
#include <utility>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"
#include "filecrypt/file_image.h"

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

// Content the mail tab encrypts is below 101 whole megabytes (at most 100 by wholeMegabytes).
inline constexpr std::uint64_t kLargestMailContent = 101ULL * 1048576U - 1U;

// A typed private password is at most 22 characters, 44 bytes in GBK.
inline constexpr std::uint64_t kLongestTypedPasswordBytes = 44;

// The size of the mail image of contentBytes of content under a password of passwordBytes:
// frame, two envelopes, the block-cipher output (whole blocks) and the 8-byte length.
constexpr std::uint64_t mailImageSize(std::uint64_t contentBytes, std::uint64_t passwordBytes)
{
    return 64 + passwordBytes + 29 + kMailLayers * kEnvelopeOverhead +
           (contentBytes + 15) / 16 * 16 + 8;
}

// The largest image either encrypting tab writes (a file-tab image is one envelope smaller):
// the cap for reading a file to decrypt.
inline constexpr std::uint64_t kLargestMailImage =
    mailImageSize(kLargestMailContent, kLongestTypedPasswordBytes);

// The bytes of the mail-encrypted file of content, built in content's buffer (moved in).
// The caller has refused content that already holds KIND_MARKER.
inline ByteSet mailEncryptImage(ByteSet content, ByteView password, BlockCipher& cipher)
{
    return encryptFrameAImage(std::move(content), password, cipher, kMailLayers);
}

// The plain content of a mail (or file-tab) image, or why there is none.
inline DecryptedImage mailDecryptImage(ByteSet image, ByteView password, BlockCipher& cipher)
{
    return decryptFrameAImage(std::move(image), password, cipher);
}

} // namespace corvane
