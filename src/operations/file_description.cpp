/*
 * Tells what kind of file this is from its first bytes. When a password callback is given, it also
 * checks the password the way that kind's decryption would, without writing anything. inspectFile
 * reads the head from memory or from an opened descriptor and classifies it. It then builds the
 * keys once and compares the check block before any decryption. A frame A image laid out as our
 * writers make it is streamed through a reader whose output is thrown away. Any other image is
 * read whole, up to its kind's read cap, and opened in memory. Decrypted bytes are wiped before
 * the verdict is returned.
 */
#include "operations/file_description.h"

#include <algorithm>
#include <new>
#include <utility>

#include <unistd.h>

#include "common/byte_stream.h"
#include "common/file_size.h"
#include "format/encrypted_frame.h"
#include "format/file_image.h"
#include "format/frame_head.h"
#include "format/standard_image.h"

namespace corvane {
namespace {

// The most the decryption of each kind reads.
std::uint64_t decryptionReadCap(ImageKind kind)
{
    // Returns zero for the two kinds that are never decrypted; inspectFile returns before it
    // reaches this call for those kinds.
    switch (kind) {
    case ImageKind::FileTab:
    case ImageKind::Mail:
        return kLargestFrameAImage;
    case ImageKind::FolderStandard:
        return largestSizeOfWholeMegabytes(kStandardDecryptLimitMb);
    case ImageKind::Batch:
        return kBatchMaxEncryptedBytes;
    case ImageKind::FolderFast:
        return kInspectionBytes; // only its head is encrypted
    case ImageKind::NotOurs:
    case ImageKind::Damaged:
        break;
    }
    return 0;
}

// The encrypted head of a fast-mode file decrypts, and its length fits the file.
bool fastHeadOpens(ByteView start, std::uint64_t fileBytes, PasswordKeys& keys)
{
    const FrameBRead read = readFrameBHead(start, keys.password().size());
    // A missing field means the head is too short or malformed to hold a fast-mode head for this
    // password length.
    if (read.missing != FrameBField::None)
        return false;
    std::optional<ByteSet> head = openFastHead(start, read.head, fileBytes, keys.envelopes());
    if (!head)
        return false;
    // The decrypted head only proves that the password works, so it is wiped at once.
    wipe(*head);
    return true;
}

PasswordVerdict authenticate(ByteSet bytes, std::uint64_t fileBytes, ImageKind kind,
                             PasswordKeys& keys, BlockCipher& cipher)
{
    switch (kind) {
    case ImageKind::FileTab:
    case ImageKind::Mail: {
        // The content is wiped whatever the status, so a failed or partial decryption leaves no
        // plaintext behind.
        DecryptedImage plain = decryptFrameAImage(std::move(bytes), keys, cipher);
        const bool opened = plain.status == FrameStatus::Opened;
        wipe(plain.content);
        return opened ? PasswordVerdict::Correct : PasswordVerdict::Damaged;
    }
    case ImageKind::FolderStandard:
    case ImageKind::Batch: {
        const FrameStatus status =
            openStandardImage(bytes, keys.envelopes(), keys.folderCheckBlock(), {},
                              StandardImageSteps{-1, -1, -1, -1, -1, -1, -1, -1});
        // Standard and batch images share one opener, which tells a wrong password apart from
        // damage; the bytes are wiped before the verdict.
        wipe(bytes);
        if (status == FrameStatus::Opened)
            return PasswordVerdict::Correct;
        return status == FrameStatus::WrongPassword ? PasswordVerdict::WrongPassword
                                                    : PasswordVerdict::Damaged;
    }
    case ImageKind::FolderFast:
        return fastHeadOpens(bytes, fileBytes, keys) ? PasswordVerdict::Correct
                                                     : PasswordVerdict::Damaged;
    case ImageKind::NotOurs:
    case ImageKind::Damaged:
        break;
    }
    return PasswordVerdict::Damaged;
}

// A frame A image laid out as ours, opened through to its end without keeping anything.
PasswordVerdict authenticateStream(OperationInput& input, const OpenedFile& file,
                                   PasswordKeys& keys, BlockCipher& cipher)
{
    // Only whether the reader reaches the end of the image matters, so its output is discarded.
    DiscardSink discard;
    FrameAReader reader(keys, cipher, discard);
    StreamResult opened;
    if (input.bytes) {
        opened = pumpBytes(*input.bytes, reader);
    } else if (::lseek(file.fd.get(), 0, SEEK_SET) != 0) {
        return PasswordVerdict::Damaged;
    } else {
        opened = pumpDescriptor(file.fd.get(), reader);
    }
    if (opened.ok())
        return PasswordVerdict::Correct;
    // A memory shortage is raised as an exception rather than reported as a verdict about the
    // file.
    if (opened.status == StreamStatus::NoMemory)
        throw std::bad_alloc();
    return opened.status == StreamStatus::WrongPassword ? PasswordVerdict::WrongPassword
                                                        : PasswordVerdict::Damaged;
}

} // namespace

FileInspection inspectFile(OperationInput input,
                           const std::function<std::optional<SecretBytes>()>& password,
                           BlockCipher& cipher)
{
    FileInspection result;
    OpenedFile file;
    ByteSet head;
    std::uint64_t fileBytes = 0;
    if (input.bytes) {
        fileBytes = input.bytes->size();
        // The head is the first min(size, kInspectionBytes) bytes; for example, a 100-byte input
        // gives a 100-byte head.
        head.assign(input.bytes->begin(),
                    input.bytes->begin() + static_cast<std::ptrdiff_t>(
                                               std::min<std::size_t>(fileBytes, kInspectionBytes)));
    } else {
        file = openRegularFile(input.path, FollowSymlink::Yes);
        FileContent start = readFileHead(file, kInspectionBytes);
        // A failed read returns with read set and the other fields left at their defaults.
        if (start.status != ReadStatus::Ok) {
            result.read = start.status;
            return result;
        }
        head = std::move(start.bytes);
        fileBytes = file.size;
    }
    result.found = inspectImage(head, fileBytes);
    const ImageKind kind = result.found.kind;
    // Without a callback, or for kinds that are not ours or are damaged, only the kind is reported
    // and the password stays NotChecked.
    if (!password || kind == ImageKind::NotOurs || kind == ImageKind::Damaged)
        return result;

    const std::optional<SecretBytes> typed = password();
    // When the callback gives nothing, the verdict stays NotChecked.
    if (!typed)
        return result;
    // One password hash for the check and the decryption that follows.
    PasswordKeys keys = kind == ImageKind::FileTab || kind == ImageKind::Mail
                            ? frameADecryptionKeys(*typed, head)
                            : PasswordKeys::forFolderFiles(*typed);
    // The check block comparison on the head alone rejects a wrong password before any decryption
    // work.
    if (!inspectedPasswordMatches(head, kind, keys)) {
        result.password = PasswordVerdict::WrongPassword;
        return result;
    }
    if ((kind == ImageKind::FileTab || kind == ImageKind::Mail) &&
        frameAPayloadAt(head, keys.password().size())) {
        // Read through in pieces, as a decryption reads it, whatever its size.
        result.password = authenticateStream(input, file, keys, cipher);
        return result;
    }
    ByteSet whole;
    if (kind == ImageKind::FolderFast) {
        whole = std::move(head);
    } else if (fileBytes > decryptionReadCap(kind)) {
        result.password = PasswordVerdict::Damaged;
    } else if (input.bytes) {
        whole = std::move(*input.bytes);
    } else {
        FileContent content = readOpenedFile(file, decryptionReadCap(kind));
        if (content.status != ReadStatus::Ok) {
            result.read = content.status;
            return result;
        }
        whole = std::move(content.bytes);
    }
    // This runs only when no earlier branch has already set a verdict, which means the whole image
    // was gathered.
    if (result.password == PasswordVerdict::NotChecked)
        result.password = authenticate(std::move(whole), fileBytes, kind, keys, cipher);
    return result;
}

} // namespace corvane
