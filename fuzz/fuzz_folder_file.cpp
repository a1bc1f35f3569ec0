// Folder files of both modes, read from a real file the way a folder run meets them, under a
// fixed password. Each input is written to a file in a folder in RAM (/dev/shm, or TMPDIR when
// that is missing), then:
//   - fast decryption either succeeds and keeps the file's tail exactly, or leaves the file as
//     it was, byte for byte;
//   - standard decryption into another folder either succeeds or creates no output, and never
//     changes its input;
//   - a small input encrypts and decrypts back in both modes (unless it already holds the
//     marker that makes encryption refuse it);
// and no temporary file is left behind. Seeds: the golden folder files
// (tests/data/golden/folder_standard.bin, folder_fast.bin) are written under this password.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "cipher/data_encryption.h"
#include "common/little_endian.h"
#include "folder/folder_crypt.h"
#include "format/encrypted_frame.h"
#include "format/frame_head.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// "金鱼folder7" in GBK.
constexpr std::string_view kPassword = "\xBD\xF0\xD3\xE3"
                                       "folder7";
// Inputs up to this size also go through both round trips.
constexpr std::size_t kRoundTripLimit = 4096;

// Offsets of the fast-mode header for this password: the kind and mode markers and the folder
// check block, then the length of the encrypted head, then the head.
const std::size_t kLengthOffset = frameBPayloadAt(kPassword.size());
const std::size_t kHeadOffset = kLengthOffset + kFastLengthFieldSize;

// A folder of our own in RAM for the whole run, with an input and an output folder in it.
struct Workspace
{
    fs::path root;
    fs::path input;
    fs::path output;

    Workspace()
    {
        const char* shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
        std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        input = root / "in";
        output = root / "out";
        fs::create_directory(input);
        fs::create_directory(output);
    }
    ~Workspace()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void put(const fs::path& path, ByteView bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    check(out.good());
}

ByteSet get(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file holds exactly these bytes.
void checkHolds(const fs::path& path, ByteView bytes)
{
    const ByteSet held = get(path);
    check(std::equal(held.begin(), held.end(), bytes.begin(), bytes.end()));
}

// The folder holds exactly these names: nothing half-written or temporary stays behind.
void checkEntries(const fs::path& folder, std::initializer_list<std::string_view> names)
{
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        check(std::find(names.begin(), names.end(), entry.path().filename().string()) !=
              names.end());
        ++count;
    }
    check(count == names.size());
}

bool startsWith(ByteView bytes, ByteView prefix)
{
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The password's keys, hashed once for every input.
PasswordKeys& keys()
{
    static PasswordKeys shared = PasswordKeys::forFolderFiles(asBytes(kPassword));
    return shared;
}

std::size_t storedHeadLength(ByteView bytes)
{
    return loadLe32(bytes.subspan(kLengthOffset).first<kFastLengthFieldSize>());
}

void fastDecryption(const Workspace& space, ByteView input)
{
    const fs::path file = space.input / "file";
    put(file, input);
    const FileOutcome outcome = decryptFileFast(file, keys());
    checkEntries(space.input, {"file"});
    if (outcome != FileOutcome::Done) {
        checkHolds(file, input);
        return;
    }
    // The head comes back in its place; everything behind the stored head is the old tail.
    check(input.size() >= kHeadOffset);
    const std::size_t restOffset = kHeadOffset + storedHeadLength(input);
    check(restOffset <= input.size());
    const ByteView tail = input.subspan(restOffset);
    const ByteSet after = get(file);
    check(after.size() >= tail.size() && after.size() - tail.size() <= HEAD_LENGTH);
    check(std::equal(tail.begin(), tail.end(),
                     after.end() - static_cast<std::ptrdiff_t>(tail.size())));
}

// A standard-mode run reads the input file into a target in the output folder, which starts
// empty: the input, written afresh, and the target.
std::pair<fs::path, fs::path> standardRun(const Workspace& space, ByteView input)
{
    const fs::path source = space.input / "file";
    const fs::path target = space.output / "file";
    put(source, input);
    fs::remove(target);
    return {source, target};
}

void standardDecryption(const Workspace& space, ByteView input)
{
    const auto [source, target] = standardRun(space, input);
    const FileOutcome outcome = decryptFileStandard(source, target, keys());
    checkHolds(source, input);
    if (outcome == FileOutcome::Done) {
        checkEntries(space.output, {"file"});
    } else {
        checkEntries(space.output, {});
    }
}

void roundTrips(const Workspace& space, ByteView input)
{
    const auto [file, encrypted] = standardRun(space, input);
    const FileOutcome standard = encryptFileStandard(file, encrypted, keys());
    if (isEncryptedImage(input)) {
        check(standard == FileOutcome::AlreadyEncrypted);
    } else {
        check(standard == FileOutcome::Done);
        check(decryptFileStandard(encrypted, file, keys()) == FileOutcome::Done);
        checkHolds(file, input);
    }

    put(file, input);
    const FileOutcome fast = encryptFileFast(file, keys());
    if (startsWith(input, asBytes(KIND_MARKER))) {
        check(fast == FileOutcome::AlreadyEncrypted);
        return;
    }
    check(fast == FileOutcome::Done);
    check(decryptFileFast(file, keys()) == FileOutcome::Done);
    checkHolds(file, input);
    checkEntries(space.input, {"file"});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Workspace space;
    const ByteView input(data, size);
    fastDecryption(space, input);
    standardDecryption(space, input);
    if (size <= kRoundTripLimit) {
        roundTrips(space, input);
    }
    return 0;
}
