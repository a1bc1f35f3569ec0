#include "operations/file_operations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "common/atomic_write.h"
#include "common/byte_stream.h"
#include "common/file_read.h"
#include "common/file_write.h"
#include "common/memory_use.h"
#include "common/write_result.h"
#include "format/encrypted_frame.h"
#include "format/frame_head.h"

namespace corvane {
namespace {

void report(const OperationHooks& hooks, OperationStep step)
{
    if (hooks.step)
        hooks.step(step);
}

// What a stream output has received: exactly, from a descriptor, else what was passed on.
std::uint64_t streamedBytes(const StreamSink& stream, const CountingSink& counted)
{
    const auto* descriptor = dynamic_cast<const DescriptorSink*>(&stream);
    return descriptor ? descriptor->written() : counted.count();
}

bool pathExists(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The input of an operation, opened: a file or a stream read through a descriptor, or bytes.
// The first bytes can be looked at before the rest is pumped through the work.
class Source
{
public:
    ReadStatus open(OperationInput& input)
    {
        if (input.bytes) {
            m_bytes = std::move(*input.bytes);
            m_size = m_bytes.size();
            m_permissions = input.permissions;
            return ReadStatus::Ok;
        }
        if (input.fd >= 0) {
            m_fd = input.fd;
            m_permissions = input.permissions;
            return ReadStatus::Ok;
        }
        m_file = openRegularFile(input.path, FollowSymlink::Yes);
        if (m_file.status != ReadStatus::Ok)
            return m_file.status;
        m_fd = m_file.fd.get();
        m_size = m_file.size;
        m_permissions = m_file.permissions;
        return ReadStatus::Ok;
    }

    // The size when it is known before reading (a file, bytes).
    std::optional<std::uint64_t> size() const { return m_size; }
    unsigned permissions() const { return m_permissions; }

    // Reads up to count bytes from the start into the head (fewer at the end); false when the
    // read failed.
    bool readHead(std::size_t count)
    {
        if (m_fd < 0) {
            m_head.assign(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                 std::min(count, m_bytes.size())));
            return true;
        }
        m_head.resize(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = readSome(m_fd, std::span<Byte>(m_head).subspan(got));
            if (n < 0) {
                m_head.resize(got);
                return false;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        m_head.resize(got);
        return true;
    }
    ByteView head() const { return m_head; }

    // Everything from the start through the sink, which is finished at the end.
    StreamResult pump(StreamSink& sink)
    {
        if (m_fd < 0)
            return pumpBytes(m_bytes, sink);
        if (const StreamResult result = sink.write(m_head); !result.ok())
            return result;
        return pumpDescriptor(m_fd, sink);
    }

    // Everything from the start in memory, at most maxBytes; nullopt when it is more or a
    // read fails (readStatus says which).
    std::optional<ByteSet> readAll(std::uint64_t maxBytes, ReadStatus& readStatus)
    {
        ByteSet all;
        if (size())
            reserveLarge(all, static_cast<std::size_t>(std::min(*size(), maxBytes)));
        MemorySink memory(all, maxBytes);
        const StreamResult result = pump(memory);
        if (!result.ok()) {
            wipe(all);
            readStatus = result.status == StreamStatus::TooLarge   ? ReadStatus::TooLarge
                         : result.status == StreamStatus::NoMemory ? ReadStatus::NoMemory
                                                                   : ReadStatus::Unreadable;
            return std::nullopt;
        }
        return all;
    }

private:
    OpenedFile m_file;
    int m_fd = -1;
    ByteSet m_bytes;
    ByteSet m_head;
    std::optional<std::uint64_t> m_size;
    unsigned m_permissions = 0600;
};

// Stops the stream when the content already holds KIND_MARKER (a file we encrypted: a second
// layer would make it undecryptable by the file tab), before a piece that holds it goes on.
class MarkerScan final : public StreamSink
{
public:
    explicit MarkerScan(StreamSink& next)
        : m_next(next)
    {
    }
    StreamResult write(ByteView bytes) override
    {
        // The marker may straddle two pieces: the end of the last one is searched with the start
        // of this one.
        const ByteView marker = asBytes(KIND_MARKER);
        const std::size_t join = std::min(bytes.size(), marker.size() - 1);
        ByteSet seam = m_tail;
        seam.insert(seam.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(join));
        if (containsBytes(seam, marker) || containsBytes(bytes, marker)) {
            m_found = true;
            return streamFailed(StreamStatus::Stopped);
        }
        // Only the last bytes that could start a marker are kept for the next seam.
        const std::size_t keep = marker.size() - 1;
        if (bytes.size() >= keep) {
            m_tail.assign(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end());
        } else {
            m_tail.insert(m_tail.end(), bytes.begin(), bytes.end());
            if (m_tail.size() > keep)
                m_tail.erase(m_tail.begin(), m_tail.end() - static_cast<std::ptrdiff_t>(keep));
        }
        return m_next.write(bytes);
    }
    StreamResult finish() override { return m_next.finish(); }
    bool found() const { return m_found; }

private:
    StreamSink& m_next;
    ByteSet m_tail;
    bool m_found = false;
};

// Sets the result of a stream that stopped for a reason outside the format.
bool streamFailureOutcome(const StreamResult& stream, const AtomicFileSink* file,
                          OperationResult& result)
{
    switch (stream.status) {
    case StreamStatus::ReadFailed:
        result.outcome = Outcome::ReadFailed;
        result.read = ReadStatus::Unreadable;
        return true;
    case StreamStatus::WriteFailed:
        result.outcome = Outcome::WriteFailed;
        result.write = file && file->result().status != WriteStatus::Ok
                           ? file->result()
                           : writeFailed(stream.error != 0 ? stream.error : EIO);
        return true;
    case StreamStatus::NoMemory:
        throw std::bad_alloc();
    default:
        return false;
    }
}

AtomicWriteOptions outputOptions(unsigned permissions)
{
    return {.newFileMode = permissions & 0777U, .modeRule = ModeRule::NoWiderThanSource};
}

// Where a path output goes: the path given, or the one the person chooses; nullopt when the
// person cancelled.
std::optional<std::filesystem::path> targetOf(const OperationOutput& output)
{
    if (output.choose)
        return output.choose();
    return output.path;
}

// Writes bytes made in memory to the output (the windows, after all the work).
void writeHeldOutput(ByteView bytes, const OperationOutput& output, unsigned permissions,
                     OperationResult& result)
{
    if (output.stream) {
        CountingSink counted(*output.stream);
        StreamResult written = pumpBytes(bytes, counted);
        result.streamed = streamedBytes(*output.stream, counted);
        result.outcome = written.ok() ? Outcome::Done : Outcome::WriteFailed;
        result.write = written.ok() ? WriteResult{WriteStatus::Ok, 0} : writeFailed(written.error);
        return;
    }
    const std::optional<std::filesystem::path> target = targetOf(output);
    if (!target) {
        result.outcome = Outcome::Cancelled;
        return;
    }
    result.target = *target;
    result.targetExisted = pathExists(*target);
    const ByteView parts[] = {bytes};
    result.write = writeFileAtomically(*target, parts, outputOptions(permissions));
    result.outcome = result.write.status == WriteStatus::Ok ? Outcome::Done : Outcome::WriteFailed;
}

// The counting stage in front of the work, telling the caller how far the input has come.
CountingSink::Progress bytesProgress(const OperationHooks& hooks, const Source& source)
{
    if (!hooks.bytes)
        return {};
    const std::uint64_t total = source.size().value_or(0);
    return [&hooks, total](std::uint64_t done) {
        hooks.bytes(done, total);
    };
}

// A frame A file that cannot be right whatever the password: its check block is all zero
// bytes (no password hashes to that), or its first envelope's header does not hold together.
bool frameShowsDamage(ByteView head, const ImageInspection& found)
{
    if (found.kind == ImageKind::Damaged)
        return true;
    if (found.kind != ImageKind::FileTab && found.kind != ImageKind::Mail)
        return false;
    const std::optional<FrameAHead> frame = findFrameAHead(head);
    return !frame || std::ranges::all_of(frame->checkBlock, [](Byte b) { return b == 0; });
}

// The whole image, for a frame in other places than our writers put it: read up to the largest
// image the tabs write. False, with the result set, when the read failed; an image larger than
// that leaves `image` empty.
bool readWholeImage(Source& source, std::optional<ByteSet>& image, OperationResult& result)
{
    ReadStatus readStatus = ReadStatus::Ok;
    image = source.readAll(kLargestFrameAImage, readStatus);
    if (!image && readStatus != ReadStatus::TooLarge) {
        result.outcome = Outcome::ReadFailed;
        result.read = readStatus;
        return false;
    }
    return true;
}

} // namespace

OperationResult encryptFrameAFile(OperationInput input, const OperationOutput& output,
                                  ByteView password, int layers, BlockCipher& cipher,
                                  const OperationHooks& hooks, Outcome missingPassword)
{
    OperationResult result;
    std::optional<PasswordKeys> keys;
    if (!password.empty())
        keys.emplace(frameAEncryptionKeys(password));
    Source source;
    const std::optional<std::uint64_t> largest = input.largestContent;
    if (const ReadStatus opened = source.open(input); opened != ReadStatus::Ok) {
        result.outcome = Outcome::ReadFailed;
        result.read = opened;
        return result;
    }
    if (largest && source.size() && *source.size() > *largest) {
        result.outcome = Outcome::ReadFailed;
        result.read = ReadStatus::TooLarge;
        return result;
    }

    // Without a password the input is still read through, so that a file we encrypted is told
    // before the password's fault.
    DiscardSink discard;
    ByteSet image;
    MemorySink memory(image);
    std::optional<AtomicFileSink> file;
    StreamSink* sink = &discard;
    std::optional<CountingSink> streamOut;
    if (keys && output.stream) {
        sink = &streamOut.emplace(*output.stream);
    } else if (keys && output.choose) {
        if (source.size())
            reserveLarge(image, static_cast<std::size_t>(frameAImageSize(
                                    *source.size(), keys->password().size(), layers)));
        sink = &memory;
    } else if (keys) {
        result.target = output.path;
        result.targetExisted = pathExists(output.path);
        file.emplace(output.path, outputOptions(source.permissions()));
        if (const WriteResult opened = file->open(); opened.status != WriteStatus::Ok) {
            result.outcome = Outcome::WriteFailed;
            result.write = opened;
            return result;
        }
        sink = &*file;
    }
    std::optional<FrameAWriter> writer;
    if (keys)
        writer.emplace(*keys, cipher, layers, *sink);
    CountingSink counted(writer ? static_cast<StreamSink&>(*writer) : discard,
                         bytesProgress(hooks, source));
    MarkerScan scan(counted);
    // The largest content also holds for a stream, whose size is known only at its end.
    class Limit final : public StreamSink
    {
    public:
        Limit(StreamSink& next, std::optional<std::uint64_t> most)
            : m_next(next)
            , m_most(most)
        {
        }
        StreamResult write(ByteView bytes) override
        {
            m_seen += bytes.size();
            if (m_most && m_seen > *m_most)
                return streamFailed(StreamStatus::TooLarge);
            return m_next.write(bytes);
        }
        StreamResult finish() override { return m_next.finish(); }

    private:
        StreamSink& m_next;
        std::optional<std::uint64_t> m_most;
        std::uint64_t m_seen = 0;
    } limit(scan, largest);

    const StreamResult pumped = source.pump(limit);
    if (streamOut)
        result.streamed = streamedBytes(*output.stream, *streamOut);
    if (scan.found()) {
        report(hooks, OperationStep::Read);
        result.outcome = Outcome::AlreadyEncrypted;
        return result;
    }
    if (pumped.status == StreamStatus::TooLarge) {
        result.outcome = Outcome::ReadFailed;
        result.read = ReadStatus::TooLarge;
        return result;
    }
    if (!pumped.ok() && streamFailureOutcome(pumped, file ? &*file : nullptr, result))
        return result;
    report(hooks, OperationStep::Read);
    if (!keys) {
        result.outcome = missingPassword;
        return result;
    }
    report(hooks, OperationStep::Accepted);
    report(hooks, OperationStep::BlockCipher);
    for (int layer = 0; layer < std::clamp(layers, 1, kMaxEnvelopeLayers); ++layer)
        report(hooks, OperationStep::Layer);
    if (sink == &memory) {
        writeHeldOutput(image, output, source.permissions(), result);
        return result;
    }
    result.outcome = Outcome::Done;
    result.write = {WriteStatus::Ok, 0};
    return result;
}

OperationResult decryptFrameAFile(OperationInput input, const OperationOutput& output,
                                  BlockCipher& cipher, const OperationHooks& hooks)
{
    OperationResult result;
    Source source;
    if (const ReadStatus opened = source.open(input); opened != ReadStatus::Ok) {
        result.outcome = Outcome::ReadFailed;
        result.read = opened;
        return result;
    }
    if (!source.readHead(kInspectionBytes)) {
        result.outcome = Outcome::ReadFailed;
        result.read = ReadStatus::Unreadable;
        return result;
    }
    const ByteView head = source.head();
    // A stream's size is known only at its end: until then it is as large as any.
    const std::uint64_t size = source.size().value_or(UINT64_MAX);
    const bool whole = head.size() < kInspectionBytes;

    // An image as our writers lay it out starts with KIND_MARKER; in any other the format
    // finds its pieces wherever they are, which needs the whole image, as large as our
    // writers make one at most.
    std::optional<ByteSet> image;
    if (!startsWithKindMarker(head)) {
        // A stream of unknown size is read up to that size too.
        if ((whole || size <= kLargestFrameAImage || !source.size()) &&
            !readWholeImage(source, image, result))
            return result;
        if (!image || !isEncryptedImage(*image)) {
            report(hooks, OperationStep::Read);
            result.outcome = Outcome::NotOurs;
            return result;
        }
    }
    report(hooks, OperationStep::Read);
    const ImageInspection found = inspectImage(head, image ? image->size() : size);
    result.kind = found.kind;
    if (result.kind == ImageKind::FolderStandard || result.kind == ImageKind::FolderFast ||
        result.kind == ImageKind::Batch) {
        result.outcome = Outcome::OtherKind;
        return result;
    }
    const std::optional<SecretBytes> password = hooks.password ? hooks.password() : std::nullopt;
    if (!password) {
        result.outcome = Outcome::Cancelled;
        return result;
    }
    const bool frameDamaged = frameShowsDamage(head, found);
    std::optional<PasswordKeys> ownKeys;
    PasswordKeys* keys = hooks.keys;
    if (!keys || !keys->holds(*password)) {
        ownKeys.emplace(frameADecryptionKeys(*password, head));
        keys = &*ownKeys;
    }
    if (!image && !frameAPayloadAt(head, keys->password().size())) {
        // The check block of this password is not where our writers put it: the frame is read
        // as the format allows, from the whole image, which is as large as our writers make one
        // at most (a larger one cannot hold this password's check block anywhere we look).
        if (!readWholeImage(source, image, result))
            return result;
        if (!image) {
            result.outcome = frameDamaged ? Outcome::Damaged : Outcome::WrongPassword;
            return result;
        }
    }
    const auto refused = [&](FrameStatus status) {
        result.outcome = status == FrameStatus::WrongPassword
                             ? (frameDamaged ? Outcome::Damaged : Outcome::WrongPassword)
                         : status == FrameStatus::NotEncrypted ? Outcome::NotOurs
                                                               : Outcome::Damaged;
        return result;
    };
    bool accepted = false;
    const ImageStepDone stepDone = [&](ImageStep step) {
        if (!accepted) {
            accepted = true;
            report(hooks, OperationStep::Accepted);
        }
        report(hooks,
               step == ImageStep::BlockCipher ? OperationStep::BlockCipher : OperationStep::Layer);
    };

    if (image) {
        // A frame in other places: the whole image is in memory already.
        if (hooks.bytes)
            hooks.bytes(image->size(), image->size());
        DecryptedImage plain = decryptFrameAImage(std::move(*image), *keys, cipher, stepDone);
        if (plain.status != FrameStatus::Opened)
            return refused(plain.status);
        writeHeldOutput(plain.content, output, source.permissions(), result);
        wipe(plain.content);
        return result;
    }

    // What the windows write is decrypted in memory and saved after the work; a larger file is
    // streamed into the file chosen first, once its password is known to be right.
    const bool holdInMemory = output.choose && !output.stream && size <= output.largestHeld;
    ByteSet content;
    MemorySink memory(content);
    std::optional<AtomicFileSink> file;
    std::optional<CountingSink> streamOut;
    StreamSink* sink = nullptr;
    if (output.stream) {
        sink = &streamOut.emplace(*output.stream);
    } else if (holdInMemory) {
        if (source.size())
            reserveLarge(content, static_cast<std::size_t>(*source.size())); // shorter than it
        sink = &memory;
    } else {
        if (output.choose) {
            const std::optional<FrameAHead> frame = readFrameAHead(head, keys->password().size());
            if (!frame || !std::ranges::equal(frame->checkBlock, keys->checkBlock()))
                return refused(FrameStatus::WrongPassword);
        }
        const std::optional<std::filesystem::path> target = targetOf(output);
        if (!target) {
            result.outcome = Outcome::Cancelled;
            return result;
        }
        result.target = *target;
        result.targetExisted = pathExists(*target);
        file.emplace(*target, outputOptions(source.permissions()));
        if (const WriteResult opened = file->open(); opened.status != WriteStatus::Ok) {
            result.outcome = Outcome::WriteFailed;
            result.write = opened;
            return result;
        }
        sink = &*file;
    }
    FrameAReader reader(*keys, cipher, *sink, stepDone);
    CountingSink counted(reader, bytesProgress(hooks, source));
    const StreamResult pumped = source.pump(counted);
    if (streamOut)
        result.streamed = streamedBytes(*output.stream, *streamOut);
    if (!pumped.ok()) {
        wipe(content);
        if (streamFailureOutcome(pumped, file ? &*file : nullptr, result))
            return result;
        switch (pumped.status) {
        case StreamStatus::WrongPassword:
            return refused(FrameStatus::WrongPassword);
        case StreamStatus::LengthMismatch:
            return refused(FrameStatus::Damaged);
        default:
            return refused(FrameStatus::Damaged);
        }
    }
    if (!accepted)
        report(hooks, OperationStep::Accepted);
    if (holdInMemory) {
        writeHeldOutput(content, output, source.permissions(), result);
        wipe(content);
        return result;
    }
    result.outcome = Outcome::Done;
    result.write = {WriteStatus::Ok, 0};
    return result;
}

} // namespace corvane
