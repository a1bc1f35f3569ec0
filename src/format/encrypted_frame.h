#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"

namespace corvane {

// The frame in front of every encrypted file. Texts are GBK bytes; "\xA3\xAC" is the
// full-width comma. Every copy of the programs must agree on these bytes to read each
// other's files: they are defined here and nowhere else.
//
// Frame A (file and mail tabs):   KIND_MARKER, checkBlock(p), CHECK_SEPARATOR, payload
// Frame B (folder and batch):     KIND_MARKER, mode marker, checkBlock(p), FOLDER_CHECK_SEPARATOR,
//                                 payload
// Starts every encrypted file: the programs know their own files by it.
inline constexpr std::string_view KIND_MARKER = "AAAjk00001,56789\xA3\xAC"
                                                "kkklopkkkppplllvciiiiiiiii00000000000000000000";
// Frame B of a standard-mode folder file or a batch file, behind KIND_MARKER.
inline constexpr std::string_view STANDARD_MODE_MARKER =
    "bz00001,56789\xA3\xAC"
    "kkklopkkkppplllvciiiiiiiii00000000000000000000";
// Frame B of a fast-mode folder file, behind KIND_MARKER.
inline constexpr std::string_view FAST_MODE_MARKER =
    "js00001,56789\xA3\xAC"
    "kkklopkkkppplllvciiiiiiiii00000000000000000000";
// Ends frame A's check block.
inline constexpr std::string_view CHECK_SEPARATOR = "gggggggggg\xA3\xAC"
                                                    "kkkkkkkk00001llll";
// Ends frame B's check block.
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
inline constexpr std::size_t kFrameBModeAt = KIND_MARKER.size();                           // 64
inline constexpr std::size_t kFrameBCheckAt = kFrameBModeAt + STANDARD_MODE_MARKER.size(); // 125

// A fast-mode payload starts with the length (u32 LE) of the encrypted head behind it: an
// envelope around the file's first HEAD_LENGTH bytes (or the whole of a shorter file).
inline constexpr std::size_t HEAD_LENGTH = 5;
inline constexpr std::size_t kFastLengthFieldSize = 4;

// The check block lets a reader test a password: n bytes for an n-byte password, the same
// for the same password, and one-way (the first n bytes of a 64-byte Argon2id hash whose
// salt is derived from CHECK_BLOCK_KEY), so no file gives its password away. One password
// hash (64 MiB) on each call: an operation or a run takes it from its PasswordKeys instead. An
// empty password gives an empty block and matches no file. Like any allocation, a hash
// without memory throws std::bad_alloc.
ByteSet checkBlock(ByteView password);

// The password hashes of one operation or run, made once and handed to every image it writes
// or reads: the password's check block and the keys of the envelopes (keyed by the password
// itself in folder and batch files, by LAYER_PASSWORD at kBuiltInPasswordCost in file and mail
// images). Hashes can run on threads of their own, beside the caller's reading and work;
// whoever needs a result waits for that hash instead of starting another. The password and
// what it gave are wiped once the keys and their threads are done with them. Several threads
// may use one value at once.
class PasswordKeys final
{
public:
    PasswordKeys(ByteView password, EnvelopeKeys envelopes);
    ~PasswordKeys();
    PasswordKeys(PasswordKeys&& other) noexcept;
    PasswordKeys& operator=(PasswordKeys&& other) noexcept;
    PasswordKeys(const PasswordKeys&) = delete;
    PasswordKeys& operator=(const PasswordKeys&) = delete;

    // The keys of folder and batch files: envelopes keyed by the password at kPasswordCost.
    static PasswordKeys forFolderFiles(ByteView password);

    ByteView password() const;
    // Whether these are the keys of password (compared in constant time for its length).
    bool holds(ByteView password) const;

    // Starts the check block's hash on a thread of its own, unless it is under way or done,
    // and returns at once; its 64 MiB come on top of what the caller holds. Without a thread
    // to be had it computes the block before it returns.
    void startCheckBlock();
    // Runs work on a thread of its own (or here, when no thread can be had); exceptions it
    // throws are dropped (the operation that needs what it derives meets a failure again, and
    // reports it).
    void runBeside(std::function<void(EnvelopeKeys& envelopes)> work);
    // Both hashes side by side now (the check block's and, through envelopeWork, a key's),
    // then returns; a failure is left for the operation to meet.
    void deriveSideBySide(const std::function<void(EnvelopeKeys& envelopes)>& envelopeWork);
    // Waits until no hash or work of these keys is under way on a thread of its own (keys that
    // go while one is leave it to finish on its own).
    void wait();

    // The check block, computed once (waiting for a hash under way); throws std::bad_alloc
    // when its memory cannot be had, and a later call tries again.
    ByteSet checkBlock();
    // The check block when it is computed already, without waiting; nullopt otherwise.
    std::optional<ByteSet> readyCheckBlock();
    // checkBlock() followed by FOLDER_CHECK_SEPARATOR: the check of frame B files.
    ByteSet folderCheckBlock();

    EnvelopeKeys& envelopes();

    // How many password hashes these keys have run: the check block's and the envelopes'.
    std::uint64_t hashCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with the threads under way
};

// The check block's hash starts on a thread of its own and, for a decryption, the key of the
// first file that serves (of the first few names in a folder the run opened, each opened as a
// run opens it; standard or fast mode as our writers lay them out) is derived on another, so
// that the run lists and reads its first files meanwhile. An encryption derives its writing
// key there. A file whose salt differs has its key derived as it is met.
PasswordKeys runKeys(ByteView password, bool encrypting, int folderFd,
                     std::span<const std::filesystem::path> names);

// checkBlock(password) followed by FOLDER_CHECK_SEPARATOR, with a hash of its own.
ByteSet folderCheckBlock(ByteView password);

// True when KIND_MARKER occurs anywhere in the bytes.
bool isEncryptedImage(ByteView bytes);

// Frame A test: checkBlock(password) immediately followed by CHECK_SEPARATOR occurs somewhere
// (one password hash).
bool passwordMatches(ByteView bytes, ByteView password);

} // namespace corvane
