/*
 * Encrypts and decrypts whole frame A files in memory. The input comes from bytes already held or
 * from a file read under a size cap, and the result goes either to a sink callback or atomically
 * to a path, which a chooser may supply. Progress goes through the optional step hook: Read, then
 * Accepted, then the block-cipher and layer steps. Each failure sets an Outcome and returns at
 * once, so nothing is written. Decryption asks for the password only after the image is found to
 * be ours and not a folder or batch image.
 */
#include "format/file_operations.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "common/atomic_write.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/write_result.h"
#include "format/encrypted_frame.h"

namespace corvane {
namespace {

void report(const OperationHooks& hooks, OperationStep step)
{
    if (hooks.step)
        hooks.step(step);
}

// The input's bytes and permission bits, or why there are none.
struct ReadInput
{
    ReadStatus status = ReadStatus::Unreadable;
    ByteSet bytes;
    // 0600 is used only when no status or bytes were set.
    unsigned permissions = 0600;
};

ReadInput readInput(OperationInput& input, std::uint64_t maxBytes)
{
    // Bytes in memory are moved out of input, leaving it moved-from, and face the same cap as a
    // file. A file's cap goes to readWholeFile, which returns the status.
    if (input.bytes) {
        if (input.bytes->size() > maxBytes)
            return {ReadStatus::TooLarge, {}, 0};
        return {ReadStatus::Ok, std::move(*input.bytes), input.permissions};
    }
    FileContent content = readWholeFile(input.path, maxBytes);
    return {content.status, std::move(content.bytes), content.permissions};
}

bool pathExists(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. With the
    // error_code overload a failed status gives false instead of throwing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Writes the result where the output says; the new file's mode is the input's.
void writeOutput(ByteView bytes, const OperationOutput& output, unsigned permissions,
                 OperationResult& result)
{
    // A sink takes precedence over the path and the chooser.
    if (output.sink) {
        result.write = output.sink(bytes);
        result.outcome =
            result.write.status == WriteStatus::Ok ? Outcome::Done : Outcome::WriteFailed;
        return;
    }
    std::filesystem::path target = output.path;
    if (output.choose) {
        std::optional<std::filesystem::path> chosen = output.choose();
        // A chooser that returns nothing cancels, and nothing is written.
        if (!chosen) {
            result.outcome = Outcome::Cancelled;
            return;
        }
        target = std::move(*chosen);
    }
    result.target = target;
    // This is recorded before the write so a caller can tell a new file from a replaced one.
    result.targetExisted = pathExists(target);
    const ByteView parts[] = {bytes};
    result.write = writeFileAtomically(
        target, parts,
        {.newFileMode = permissions & 0777U, .modeRule = ModeRule::NoWiderThanSource});
    result.outcome = result.write.status == WriteStatus::Ok ? Outcome::Done : Outcome::WriteFailed;
}

// A frame A file that cannot be right whatever the password: its check block is all zero
// bytes (no password hashes to that), or its first envelope's header does not hold together.
bool frameShowsDamage(ByteView image)
{
    const ImageInspection found = inspectImage(
        image.first(std::min<std::size_t>(image.size(), kInspectionBytes)), image.size());
    if (found.kind == ImageKind::Damaged)
        return true;
    // Frame B kinds and foreign files are not judged here.
    if (found.kind != ImageKind::FileTab && found.kind != ImageKind::Mail)
        return false;
    const ByteView check = image.subspan(KIND_MARKER.size(), found.checkBlockBytes);
    // The check block starts right after KIND_MARKER. An empty check block also counts as damage,
    // since all_of holds on an empty range.
    return std::all_of(check.begin(), check.end(), [](Byte b) { return b == 0; });
}

} // namespace

OperationResult encryptFrameAFile(OperationInput input, const OperationOutput& output,
                                  const ByteSet* password, int layers, BlockCipher& cipher,
                                  const OperationHooks& hooks, Outcome missingPassword)
{
    OperationResult result;
    std::optional<PasswordKeys> keys;
    // The keys are made before the read so the check block's hash runs beside it. An empty or
    // absent password leaves them unset.
    if (password && !password->empty())
        keys.emplace(frameAEncryptionKeys(*password));
    ReadInput content = readInput(input, kLargestFrameAContent);
    if (content.status != ReadStatus::Ok) {
        result.outcome = Outcome::ReadFailed;
        result.read = content.status;
        return result;
    }
    report(hooks, OperationStep::Read);
    // This test comes before the password test, so AlreadyEncrypted wins over a missing password.
    if (isEncryptedImage(content.bytes)) {
        result.outcome = Outcome::AlreadyEncrypted;
        return result;
    }
    if (!keys) {
        // The caller decides what a missing password means.
        result.outcome = missingPassword;
        return result;
    }
    report(hooks, OperationStep::Accepted);
    const ByteSet image = encryptFrameAImage(
        std::move(content.bytes), *keys, cipher, layers, [&hooks](ImageStep step) {
            // Each image step maps onto the matching operation step.
            report(hooks, step == ImageStep::BlockCipher ? OperationStep::BlockCipher
                                                         : OperationStep::Layer);
        });
    writeOutput(image, output, content.permissions, result);
    return result;
}

OperationResult decryptFrameAFile(OperationInput input, const OperationOutput& output,
                                  BlockCipher& cipher, const OperationHooks& hooks)
{
    OperationResult result;
    // The cap is the largest image either tab writes, so a larger file is refused as TooLarge.
    ReadInput image = readInput(input, kLargestFrameAImage);
    if (image.status != ReadStatus::Ok) {
        result.outcome = Outcome::ReadFailed;
        result.read = image.status;
        return result;
    }
    report(hooks, OperationStep::Read);
    if (!isEncryptedImage(image.bytes)) {
        result.outcome = Outcome::NotOurs;
        return result;
    }
    result.kind =
        inspectImage(ByteView(image.bytes)
                         .first(std::min<std::size_t>(image.bytes.size(), kInspectionBytes)),
                     image.bytes.size())
            .kind;
    if (result.kind == ImageKind::FolderStandard || result.kind == ImageKind::FolderFast ||
        result.kind == ImageKind::Batch) {
        result.outcome = Outcome::OtherKind;
        return result;
    }
    // A hook that is absent or returns nothing cancels the decryption.
    std::optional<ByteSet> password = hooks.password ? hooks.password() : std::nullopt;
    if (!password) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    // The check block's hash runs beside the layers' removal; the decryption compares it
    // before it reports a step, so Accepted comes only for the right password.
    const bool frameDamaged = frameShowsDamage(image.bytes);
    std::optional<PasswordKeys> ownKeys;
    PasswordKeys* keys = hooks.keys;
    // The caller's keys are used only when they hold this very password. Otherwise keys are
    // derived from the image's head.
    if (!keys || !keys->holds(*password)) {
        ownKeys.emplace(frameADecryptionKeys(
            *password, ByteView(image.bytes).first(std::min(image.bytes.size(), kFrameAHeadSize))));
        keys = &*ownKeys;
    }
    // The first step the decryption reports also reports Accepted, once.
    bool accepted = false;
    DecryptedImage plain =
        decryptFrameAImage(std::move(image.bytes), *keys, cipher, [&](ImageStep step) {
            if (!accepted) {
                accepted = true;
                report(hooks, OperationStep::Accepted);
            }
            report(hooks, step == ImageStep::BlockCipher ? OperationStep::BlockCipher
                                                         : OperationStep::Layer);
        });
    // The password is wiped whatever the decryption's outcome.
    wipe(*password);
    if (plain.status == ImageStatus::WrongPassword) {
        // A damaged frame fits no password, so a failed check there is reported as damage.
        result.outcome = frameDamaged ? Outcome::Damaged : Outcome::WrongPassword;
        return result;
    }
    if (plain.status != ImageStatus::Decrypted) {
        result.outcome = Outcome::Damaged;
        return result;
    }
    // A decryption that reported no step still reports Accepted before the output is written.
    if (!accepted)
        report(hooks, OperationStep::Accepted);
    // The output takes the input's permission bits, which readInput kept.
    writeOutput(plain.content, output, image.permissions, result);
    return result;
}

} // namespace corvane
