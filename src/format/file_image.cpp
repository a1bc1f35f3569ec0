#include "format/file_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "cipher/block_cipher.h"
#include "cipher/data_encryption.h"
#include "common/byte_stream.h"
#include "common/file_read.h"
#include "common/little_endian.h"
#include "common/memory_use.h"
#include "format/encrypted_frame.h"

namespace corvane {
namespace {

constexpr std::size_t kLengthFieldSize = 8;
constexpr std::size_t kCipherBlockSize = 16;

ByteSet checkBlockAndSeparator(PasswordKeys& keys)
{
    return joinBytes({keys.checkBlock(), asBytes(CHECK_SEPARATOR)});
}

PasswordKeys frameAKeys(ByteView password)
{
    return PasswordKeys(password, EnvelopeKeys(asBytes(LAYER_PASSWORD), kBuiltInPasswordCost));
}

void report(const ImageStepDone& stepDone, ImageStep step)
{
    if (stepDone) {
        stepDone(step);
    }
}

} // namespace

PasswordKeys frameAEncryptionKeys(ByteView password)
{
    PasswordKeys keys = frameAKeys(password);
    if (password.empty()) {
        return keys;
    }
    // The layers' key costs next to nothing (a built-in password at the least cost); the check
    // block is the one real hash, and it runs beside whatever the caller does next. A key
    // without memory is met again, and reported, by the operation.
    (void)keys.envelopes().deriveForWriting();
    keys.startCheckBlock();
    return keys;
}

std::optional<std::size_t> frameAPayloadAt(ByteView imageHead, std::size_t passwordSize)
{
    const std::optional<FrameAHead> frame = readFrameAHead(imageHead, passwordSize);
    return frame ? std::optional<std::size_t>(frame->envelopeAt()) : std::nullopt;
}

PasswordKeys frameADecryptionKeys(ByteView password, ByteView imageHead)
{
    PasswordKeys keys = frameAKeys(password);
    const std::optional<std::size_t> envelopeAt = frameAPayloadAt(imageHead, password.size());
    if (!envelopeAt || imageHead.size() < *envelopeAt + kEnvelopeHeaderSize) {
        return keys;
    }
    const ByteView envelopeHead = imageHead.subspan(*envelopeAt);
    const std::optional<EnvelopeHeader> header = readEnvelopeHeader(envelopeHead);
    if (header && (header->argonPasses > kBuiltInPasswordCost.passes ||
                   header->argonMemoryKiB > kBuiltInPasswordCost.memoryKiB)) {
        // An image written before the layers became cheap: both full hashes side by side, now,
        // before the caller takes the image's memory.
        keys.deriveSideBySide(
            [envelopeHead](EnvelopeKeys& envelopes) { (void)envelopes.deriveFor(envelopeHead); });
        return keys;
    }
    (void)keys.envelopes().deriveFor(envelopeHead);
    keys.startCheckBlock();
    return keys;
}

PasswordKeys frameADecryptionKeys(ByteView password, const std::filesystem::path& image)
{
    const FileContent head =
        readFileHead(openRegularFile(image, FollowSymlink::Yes), kFrameAHeadSize);
    return frameADecryptionKeys(password,
                                head.status == ReadStatus::Ok ? ByteView(head.bytes) : ByteView());
}

ByteSet encryptFrameAImage(ByteSet content, ByteView password, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone)
{
    PasswordKeys keys = frameAEncryptionKeys(password);
    return encryptFrameAImage(std::move(content), keys, cipher, layers, stepDone);
}

DecryptedImage decryptFrameAImage(ByteSet image, ByteView password, BlockCipher& cipher,
                                  const ImageStepDone& stepDone)
{
    PasswordKeys keys = frameADecryptionKeys(
        password, ByteView(image).first(std::min(image.size(), kFrameAHeadSize)));
    return decryptFrameAImage(std::move(image), keys, cipher, stepDone);
}

namespace {

// The block cipher over the content, zero padding to whole blocks and the content's length
// (u64 LE) behind them.
class BlockCipherWriter final : public StreamSink
{
public:
    BlockCipherWriter(BlockCipher& cipher, ByteView password, StreamSink& next)
        : m_cipher(cipher)
        , m_key(cipher, password, 0)
        , m_next(next)
        , m_work(kStreamPieceSize)
    {
    }
    ~BlockCipherWriter() override { wipe(m_work); }
    BlockCipherWriter(const BlockCipherWriter&) = delete;
    BlockCipherWriter& operator=(const BlockCipherWriter&) = delete;

    StreamResult write(ByteView content) override
    {
        m_length += content.size();
        while (!content.empty()) {
            const std::size_t take = std::min(content.size(), m_work.size() - m_pending);
            std::memcpy(m_work.data() + m_pending, content.data(), take);
            m_pending += take;
            content = content.subspan(take);
            const std::size_t whole = m_pending / kCipherBlockSize * kCipherBlockSize;
            if (m_pending == m_work.size() || (content.empty() && whole > 0)) {
                if (const StreamResult result = flush(whole); !result.ok()) {
                    return result;
                }
            }
        }
        return {};
    }

    StreamResult finish() override
    {
        const std::size_t padded =
            (m_pending + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
        std::fill(m_work.begin() + static_cast<std::ptrdiff_t>(m_pending),
                  m_work.begin() + static_cast<std::ptrdiff_t>(padded), Byte{0});
        m_pending = padded;
        if (const StreamResult result = flush(padded); !result.ok()) {
            return result;
        }
        std::array<Byte, kLengthFieldSize> length{};
        storeLe64(length, m_length);
        if (const StreamResult result = m_next.write(length); !result.ok()) {
            return result;
        }
        return m_next.finish();
    }

private:
    // Enciphers and passes on the first `whole` bytes (whole blocks) of the work buffer.
    StreamResult flush(std::size_t whole)
    {
        if (whole == 0) {
            return {};
        }
        (void)m_cipher.encryptWholeBlocks(std::span<Byte>(m_work).first(whole));
        const StreamResult result = m_next.write(ByteView(m_work).first(whole));
        std::memmove(m_work.data(), m_work.data() + whole, m_pending - whole);
        m_pending -= whole;
        return result;
    }

    BlockCipher& m_cipher;
    BlockCipherKey m_key;
    StreamSink& m_next;
    ByteSet m_work;
    std::size_t m_pending = 0;
    std::uint64_t m_length = 0;
};

// The inverse: deciphers whole blocks as they come, holding back the last block and the length
// until the end shows which they are, then cuts the padding the length names.
class BlockCipherReader final : public StreamSink
{
public:
    BlockCipherReader(BlockCipher& cipher, ByteView password, StreamSink& next)
        : m_cipher(cipher)
        , m_key(cipher, password, 0)
        , m_next(next)
    {
        m_work.reserve(kEnvelopeMessageSize + kHeldBack + kCipherBlockSize);
    }
    ~BlockCipherReader() override { wipe(m_work); }
    BlockCipherReader(const BlockCipherReader&) = delete;
    BlockCipherReader& operator=(const BlockCipherReader&) = delete;

    StreamResult write(ByteView bytes) override
    {
        while (!bytes.empty()) {
            const std::size_t take =
                std::min(bytes.size(), kEnvelopeMessageSize + kHeldBack - m_work.size());
            m_work.insert(m_work.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            if (m_work.size() >= kHeldBack + kCipherBlockSize) {
                const std::size_t whole =
                    (m_work.size() - kHeldBack) / kCipherBlockSize * kCipherBlockSize;
                (void)m_cipher.decryptWholeBlocks(std::span<Byte>(m_work).first(whole));
                if (const StreamResult result = m_next.write(ByteView(m_work).first(whole));
                    !result.ok()) {
                    return result;
                }
                m_done += whole;
                sodium_memzero(m_work.data(), whole);
                m_work.erase(m_work.begin(), m_work.begin() + static_cast<std::ptrdiff_t>(whole));
            }
        }
        return {};
    }

    StreamResult finish() override
    {
        // What is held is the length and at most one block: the stored length must name that
        // block, or the padding cannot be cut with certainty.
        if (m_work.size() < kLengthFieldSize ||
            (m_work.size() - kLengthFieldSize) % kCipherBlockSize != 0) {
            return streamFailed(StreamStatus::LengthMismatch);
        }
        const std::size_t lastBlock = m_work.size() - kLengthFieldSize;
        const std::uint64_t cipherSize = m_done + lastBlock;
        const std::uint64_t length =
            loadLe64(ByteView(m_work).subspan(lastBlock).first<kLengthFieldSize>());
        if (length > cipherSize ||
            (length + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize != cipherSize) {
            return streamFailed(StreamStatus::LengthMismatch);
        }
        (void)m_cipher.decryptWholeBlocks(std::span<Byte>(m_work).first(lastBlock));
        const ByteView tail = ByteView(m_work).first(static_cast<std::size_t>(length - m_done));
        if (const StreamResult result = m_next.write(tail); !result.ok()) {
            return result;
        }
        return m_next.finish();
    }

private:
    // The length and one block stay until the end.
    static constexpr std::size_t kHeldBack = kLengthFieldSize + kCipherBlockSize;

    BlockCipher& m_cipher;
    BlockCipherKey m_key;
    StreamSink& m_next;
    ByteSet m_work;
    std::uint64_t m_done = 0;
};

} // namespace

// The writer's chain, built from the sink backwards: the frame in front of the outer layer,
// each layer around the next, the block cipher innermost.
struct FrameAWriter::State
{
    // Writes the frame ahead of the first byte of the outer envelope, then passes bytes on.
    class Front final : public StreamSink
    {
    public:
        Front(PasswordKeys& keys, StreamSink& sink)
            : m_keys(keys)
            , m_sink(sink)
        {
        }
        StreamResult write(ByteView bytes) override
        {
            if (!m_framed) {
                if (const StreamResult result = writeFrame(); !result.ok()) {
                    return result;
                }
            }
            return m_sink.write(bytes);
        }
        StreamResult finish() override
        {
            if (!m_framed) {
                if (const StreamResult result = writeFrame(); !result.ok()) {
                    return result;
                }
            }
            if (m_checkPending) {
                // Waits for the hash that ran beside the work, then completes the frame.
                const ByteSet check = m_keys.checkBlock();
                if (const StreamResult result = m_sink.patch(kFrameACheckAt, check); !result.ok()) {
                    return result;
                }
            }
            return m_sink.finish();
        }

    private:
        StreamResult writeFrame()
        {
            m_framed = true;
            std::optional<ByteSet> check = m_keys.readyCheckBlock();
            if (!check && m_sink.canPatch()) {
                check = ByteSet(m_keys.password().size(), 0);
                m_checkPending = true;
            }
            if (!check) {
                check = m_keys.checkBlock();
            }
            return m_sink.write(writeFrameAHead(*check));
        }

        PasswordKeys& m_keys;
        StreamSink& m_sink;
        bool m_framed = false;
        bool m_checkPending = false;
    };

    State(PasswordKeys& keys, BlockCipher& cipher, int layerCount, StreamSink& sink,
          ImageStepDone stepDone)
        : front(keys, sink)
        , stepDone(std::move(stepDone))
    {
        layerCount = std::clamp(layerCount, 1, kMaxEnvelopeLayers);
        StreamSink* next = &front;
        for (int layer = layerCount - 1; layer >= 0; --layer) {
            layers.push_back(std::make_unique<EnvelopeWriter>(keys.envelopes(), layer > 0, *next));
            next = layers.back().get();
        }
        // The layers and the output run beside the block cipher and the reading.
        beside = std::make_unique<BesideSink>(*next);
        blocks = std::make_unique<BlockCipherWriter>(cipher, keys.password(), *beside);
    }

    Front front;
    std::vector<std::unique_ptr<EnvelopeWriter>> layers; // outer first
    std::unique_ptr<BesideSink> beside;                  // goes before the stages behind it
    std::unique_ptr<BlockCipherWriter> blocks;
    ImageStepDone stepDone;
};

FrameAWriter::FrameAWriter(PasswordKeys& keys, BlockCipher& cipher, int layers, StreamSink& sink,
                           ImageStepDone stepDone)
{
    // The check block's hash runs beside the work on the content.
    keys.startCheckBlock();
    m_state = std::make_unique<State>(keys, cipher, layers, sink, std::move(stepDone));
}

FrameAWriter::~FrameAWriter() = default;

StreamResult FrameAWriter::write(ByteView content)
{
    return m_state->blocks->write(content);
}

StreamResult FrameAWriter::finish()
{
    const StreamResult result = m_state->blocks->finish();
    if (result.ok()) {
        report(m_state->stepDone, ImageStep::BlockCipher);
        for (std::size_t layer = 0; layer < m_state->layers.size(); ++layer) {
            report(m_state->stepDone, ImageStep::Layer);
        }
    }
    return result;
}

ByteSet encryptFrameAImage(ByteSet content, PasswordKeys& keys, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone)
{
    ByteSet image;
    reserveLarge(image, static_cast<std::size_t>(
                            frameAImageSize(content.size(), keys.password().size(),
                                            std::clamp(layers, 1, kMaxEnvelopeLayers))));
    MemorySink sink(image);
    FrameAWriter writer(keys, cipher, layers, sink, stepDone);
    const StreamResult result = pumpBytes(content, writer);
    wipe(content);
    if (!result.ok()) {
        throw std::bad_alloc();
    }
    return image;
}

namespace {

// Takes the frame off an image whose pieces stand elsewhere than our writers put them, as the
// format reads it: each piece removed at its first occurrence in what is left, which moves the
// rest. False, with the refusal set, when a piece is missing.
bool removeFrameWhereverItStands(ByteSet& image, PasswordKeys& keys, FrameStatus& refusal)
{
    const ByteSet check = checkBlockAndSeparator(keys);
    if (!eraseFirst(image, asBytes(KIND_MARKER))) {
        refusal = FrameStatus::NotEncrypted;
        return false;
    }
    if (keys.password().empty() || !eraseFirst(image, check)) {
        refusal = FrameStatus::WrongPassword;
        return false;
    }
    return true;
}

FrameStatus frameStatusOf(const StreamResult& result)
{
    switch (result.status) {
    case StreamStatus::Ok:
        return FrameStatus::Opened;
    case StreamStatus::WrongPassword:
        return FrameStatus::WrongPassword;
    case StreamStatus::NoMemory:
        throw std::bad_alloc();
    default:
        return FrameStatus::Damaged;
    }
}

} // namespace

// The reader's chain: the frame is taken off here, then the layers and the block cipher, and a
// guard in front of the sink that compares the check block before the sink finishes.
struct FrameAReader::State
{
    // Holds the sink's finish until the stored check block is known to be the password's.
    class Guard final : public StreamSink
    {
    public:
        Guard(State& state, StreamSink& sink)
            : m_state(state)
            , m_sink(sink)
        {
        }
        StreamResult write(ByteView bytes) override
        {
            if (const StreamResult checked = m_state.confirm(!m_sink.canPatch()); !checked.ok()) {
                return checked;
            }
            return m_sink.write(bytes);
        }
        StreamResult finish() override
        {
            if (const StreamResult checked = m_state.confirm(true); !checked.ok()) {
                return checked;
            }
            return m_sink.finish();
        }

    private:
        State& m_state;
        StreamSink& m_sink;
    };

    State(PasswordKeys& keys, BlockCipher& cipher, StreamSink& sink, ImageStepDone stepDone)
        : keys(keys)
        , guard(*this, sink)
        , blocks(cipher, keys.password(), guard)
        , beside(blocks)
        , layers(keys.envelopes(), beside,
                 {.mostLayers = kMaxEnvelopeLayers,
                  .followNested = true,
                  .layerOpened =
                      [this](int) {
                          step(ImageStep::Layer);
                      }})
        , stepDone(std::move(stepDone))
        , frameSize(frameAHeadSize(keys.password().size()))
    {
        keys.startCheckBlock();
    }

    // Compares the stored check block once; waits for its hash only when told to. Called from
    // the thread of the stages behind the layers as well.
    StreamResult confirm(bool wait)
    {
        if (checked) {
            return {};
        }
        std::optional<ByteSet> known =
            wait ? std::optional<ByteSet>(keys.checkBlock()) : keys.readyCheckBlock();
        if (!known) {
            return {};
        }
        if (*known != storedCheck) {
            return streamFailed(StreamStatus::WrongPassword);
        }
        checked = true;
        return {};
    }

    // Steps are told on the caller's thread once the whole image is read and its check block
    // matched.
    void step(ImageStep done)
    {
        const std::lock_guard lock(stepsMutex);
        heldSteps.push_back(done);
    }

    void reportHeldSteps()
    {
        std::vector<ImageStep> steps;
        {
            const std::lock_guard lock(stepsMutex);
            steps.swap(heldSteps);
        }
        for (const ImageStep held : steps) {
            report(stepDone, held);
        }
    }

    // Any failure of a wrong password is told as a wrong password.
    StreamResult failed(StreamResult result)
    {
        if (result.ok()) {
            return result;
        }
        // What authenticated before the failure still goes on, as it would have without the
        // thread beside.
        if (const StreamResult behind = beside.drain();
            !behind.ok() && result.status != StreamStatus::WrongPassword) {
            result = behind;
        }
        if (result.status == StreamStatus::WrongPassword || checked || storedCheck.empty()) {
            return result;
        }
        const StreamResult check = confirm(true);
        return check.ok() ? result : check;
    }

    PasswordKeys& keys;
    Guard guard;
    BlockCipherReader blocks;
    // The block cipher and the output run beside the layers and the reading.
    BesideSink beside;
    EnvelopeReader layers;
    ImageStepDone stepDone;
    const std::size_t frameSize;
    ByteSet head;
    ByteSet storedCheck;
    bool framed = false;
    bool laidOut = true;
    std::atomic<bool> checked = false;
    std::mutex stepsMutex;
    std::vector<ImageStep> heldSteps;
};

FrameAReader::FrameAReader(PasswordKeys& keys, BlockCipher& cipher, StreamSink& sink,
                           ImageStepDone stepDone)
    : m_state(std::make_unique<State>(keys, cipher, sink, std::move(stepDone)))
{
}

FrameAReader::~FrameAReader() = default;

bool FrameAReader::laidOut() const
{
    return m_state->laidOut;
}

StreamResult FrameAReader::write(ByteView image)
{
    State& s = *m_state;
    if (!s.framed) {
        const std::size_t take = std::min(image.size(), s.frameSize - s.head.size());
        s.head.insert(s.head.end(), image.begin(),
                      image.begin() + static_cast<std::ptrdiff_t>(take));
        image = image.subspan(take);
        if (s.head.size() < s.frameSize) {
            return {};
        }
        s.framed = true;
        const std::optional<FrameAHead> frame = readFrameAHead(s.head, s.keys.password().size());
        if (!frame) {
            s.laidOut = false;
            return streamFailed(StreamStatus::NotEnvelope);
        }
        s.storedCheck.assign(frame->checkBlock.begin(), frame->checkBlock.end());
        if (const StreamResult checked = s.confirm(false); !checked.ok()) {
            return checked;
        }
    }
    return s.failed(s.layers.write(image));
}

StreamResult FrameAReader::finish()
{
    State& s = *m_state;
    if (!s.framed) {
        s.laidOut = false;
        return streamFailed(StreamStatus::NotEnvelope);
    }
    const StreamResult result = s.failed(s.layers.finish());
    if (result.ok()) {
        s.step(ImageStep::BlockCipher);
        s.reportHeldSteps();
    }
    return result;
}

DecryptedImage decryptFrameAImage(ByteSet image, PasswordKeys& keys, BlockCipher& cipher,
                                  const ImageStepDone& stepDone)
{
    ByteSet content;
    reserveLarge(content, image.size()); // the content is always shorter than its image
    MemorySink sink(content);
    if (frameAPayloadAt(image, keys.password().size())) {
        FrameAReader reader(keys, cipher, sink, stepDone);
        const FrameStatus status = frameStatusOf(pumpBytes(image, reader));
        wipe(image);
        if (status != FrameStatus::Opened) {
            wipe(content);
            return {status, {}};
        }
        return {status, std::move(content)};
    }
    // A frame in other places: its pieces are found wherever they are, and the check block is
    // found with them.
    FrameStatus refusal = FrameStatus::NotEncrypted;
    if (!removeFrameWhereverItStands(image, keys, refusal)) {
        return {refusal, {}};
    }
    BlockCipherReader blocks(cipher, keys.password(), sink);
    EnvelopeReader layers(
        keys.envelopes(), blocks,
        {.mostLayers = kMaxEnvelopeLayers, .followNested = true, .layerOpened = [&stepDone](int) {
             report(stepDone, ImageStep::Layer);
         }});
    const FrameStatus status = frameStatusOf(pumpBytes(image, layers));
    wipe(image);
    if (status != FrameStatus::Opened) {
        wipe(content);
        return {status, {}};
    }
    report(stepDone, ImageStep::BlockCipher);
    return {status, std::move(content)};
}

} // namespace corvane
