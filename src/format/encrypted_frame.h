#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <optional>
#include <span>
#include <string_view>

#include "common/byte_set.h"

namespace corvane {

// The frame in front of every encrypted file. Texts are GBK bytes; "\xA3\xAC" is the
// full-width comma. Every copy of the programs must agree on these bytes to read each
// other's files: they are defined here and nowhere else.
//
// Frame A (file and mail tabs):   KIND_MARKER, checkBlock(p), CHECK_SEPARATOR, payload
// Frame B (folder and batch):     KIND_MARKER, mode marker, checkBlock(p), FOLDER_CHECK_SEPARATOR,
//                                 payload
inline constexpr std::string_view KIND_MARKER = "AAAjk00001,56789\xA3\xAC"
                                                "kkklopkkkppplllvciiiiiiiii00000000000000000000";
inline constexpr std::string_view STANDARD_MODE_MARKER =
    "bz00001,56789\xA3\xAC"
    "kkklopkkkppplllvciiiiiiiii00000000000000000000";
inline constexpr std::string_view FAST_MODE_MARKER =
    "js00001,56789\xA3\xAC"
    "kkklopkkkppplllvciiiiiiiii00000000000000000000";
inline constexpr std::string_view CHECK_SEPARATOR = "gggggggggg\xA3\xAC"
                                                    "kkkkkkkk00001llll";
inline constexpr std::string_view FOLDER_CHECK_SEPARATOR = "AAAgggggggggg\xA3\xAC"
                                                           "kkkkkkkk00001llll";

// Password of the data-encryption layers of file and mail images.
inline constexpr std::string_view LAYER_PASSWORD = "qwer\xA3\xAC"
                                                   "795.ttp";
// Source of the salt of every check block.
inline constexpr std::string_view CHECK_BLOCK_KEY = "vkrm7";
// Key of the stream transform over folder and batch payloads.
inline constexpr std::string_view FOLDER_DATA_KEY = "Vn4\xA3\xAC"
                                                    "r8Kd2\xA3\xAC"
                                                    "hQ";

static_assert(KIND_MARKER.size() == 64);
static_assert(STANDARD_MODE_MARKER.size() == 61 && FAST_MODE_MARKER.size() == 61);
static_assert(CHECK_SEPARATOR.size() == 29 && FOLDER_CHECK_SEPARATOR.size() == 32);
static_assert(LAYER_PASSWORD.size() == 13 && CHECK_BLOCK_KEY.size() == 5);
static_assert(FOLDER_DATA_KEY.size() == 14);

// Where frame B's pieces stand: the mode marker behind KIND_MARKER, the check block behind it.
inline constexpr std::size_t FRAME_B_MODE_AT = KIND_MARKER.size(); // 64
inline constexpr std::size_t FRAME_B_CHECK_AT =
    FRAME_B_MODE_AT + STANDARD_MODE_MARKER.size(); // 125

// A fast-mode payload starts with the length (u32 LE) of the encrypted head behind it: an
// envelope around the file's first HEAD_LENGTH bytes (or the whole of a shorter file).
inline constexpr std::size_t HEAD_LENGTH = 5;
inline constexpr std::size_t FAST_LENGTH_FIELD_SIZE = 4;

// The one reader of that field: the encrypted head's length in a fast-mode payload that starts
// at payloadAt of a file's first bytes, or nullopt when the field is cut off, holds anything
// but an envelope around at most HEAD_LENGTH bytes, or announces more than the bytes hold.
// Such a field is damage: never an offset to trust.
std::optional<std::size_t> fastStoredHeadLength(ByteView start, std::size_t payloadAt);

// The check block lets a reader test a password: n bytes for an n-byte password, the same
// for the same password, and one-way (the first n bytes of a 64-byte Argon2id hash whose
// salt is derived from CHECK_BLOCK_KEY), so no file gives its password away. Results are
// cached per password for the life of the process. An empty password gives an empty block and
// matches no file. Like any allocation, a hash without memory throws std::bad_alloc.
ByteSet checkBlock(ByteView password);

// Starts checkBlock(password) on a thread of its own, unless it is cached or under way already,
// and returns at once: the caller reads and transforms its file meanwhile, and checkBlock then
// waits for this hash instead of starting another. Its 64 MiB come on top of what the caller
// holds. Without a thread to be had it does nothing (checkBlock computes the block itself).
void startCheckBlock(ByteView password);

// The check block when it is computed already, without waiting; nullopt while it is under way
// or unknown.
std::optional<ByteSet> readyCheckBlock(ByteView password);

// The two password hashes of an encryption, run side by side on two threads (128 MiB of
// memory together, for the time of one hash): checkBlock(checkPassword) and the envelope key
// that EncryptData derives for layerPassword. Both land in their caches, so the operation that
// follows finds them; a hash that fails here (no memory) is left for that operation to meet
// and report.
void prepareEncryptionHashes(ByteView checkPassword, ByteView layerPassword);

// The same for a decryption: the key comes from the envelope whose header starts at
// envelopeHead. A header that DecryptData would refuse costs no key hash here (false); the
// check block, needed by any decryption, is prepared all the same.
bool prepareDecryptionHashes(ByteView checkPassword, ByteView layerPassword, ByteView envelopeHead);

// The two password hashes of a folder or batch decryption side by side, from the head of a
// frame B file as our writers lay it out (standard or fast mode): the key comes from the
// envelope behind the check. Any other head is left to the run, which derives what it needs
// as it meets the files.
void prepareFrameBDecryption(ByteView fileHead, ByteView password);

// The same from the first of the named files in a folder a run opened whose head serves (a
// few are looked at, each opened as a run opens it); nothing when none does.
void prepareFrameBDecryption(int folderFd, std::span<const std::filesystem::path> names,
                             ByteView password);

// The two password hashes of a folder or batch run over the listed names of a folder (the
// check block and the envelope key, for a decryption with the salt of the first file that
// serves, as prepareFrameBDecryption takes it), started side by side on threads of their own
// so that the run reads its first files meanwhile; its files then wait for them in the caches
// instead of hashing again. The future is ready once both are done (or failed: the run meets
// and reports a failure itself). Without a thread to be had, they are done before it returns.
std::future<void> prepareRunHashes(bool encrypting, int folderFd,
                                   std::span<const std::filesystem::path> names, ByteView password);

// checkBlock(password) followed by FOLDER_CHECK_SEPARATOR: the check of frame B files.
ByteSet folderCheckBlock(ByteView password);

// True when KIND_MARKER occurs anywhere in the bytes.
bool isEncryptedImage(ByteView bytes);

// Frame A test: checkBlock(password) immediately followed by CHECK_SEPARATOR occurs somewhere.
bool passwordMatches(ByteView bytes, ByteView password);

// Frame B test: folderCheckBlock(password) occurs somewhere.
bool folderPasswordMatches(ByteView bytes, ByteView password);

} // namespace corvane
