/*
 * Writes and reads the standard-mode image of frame B, both as stream stages and in place on a
 * whole image. The writer sends the frame head to the next sink before any payload, then passes
 * content through a chain of envelope writers whose outermost feeds the fast transform keyed by
 * FOLDER_DATA_KEY. The reader buffers bytes until the whole frame is in, judges it against the
 * folder check, then sends the rest through the transform into an EnvelopeReader that follows
 * nested flags. openStandardImage instead searches the whole image for the markers and the check
 * block, erases them, undoes the transform and removes the layers.
 */
#include "format/standard_image.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cipher/fast_transform.h"
#include "format/frame_head.h"

namespace corvane {

std::size_t standardFrameSize(ByteView folderCheck)
{
    // The frame ends where the payload starts: kFrameBCheckAt plus the folder check's size, since
    // the folder check already includes its separator.
    return FrameBHead{FrameBMode::Standard, folderCheck}.payloadAt();
}

struct StandardImageWriter::State
{
    State(EnvelopeKeys& envelopes, ByteView folderCheck, int layers, StreamSink& next)
        : next(next)
        , frameHead(writeFrameBHead({FrameBMode::Standard, folderCheck}))
        , transform(asBytes(FOLDER_DATA_KEY), next)
    {
        // The content meets the innermost layer first; the outermost feeds the transform.
        StreamSink* behind = &transform;
        // Built from the outermost layer inward. For layers 2, layer 1 (nested) writes into the
        // transform and layer 0 (not nested) writes into layer 1, so content enters at layer 0.
        for (int layer = layers - 1; layer >= 0; --layer) {
            layerWriters.push_back(
                std::make_unique<EnvelopeWriter>(envelopes, /*nested=*/layer > 0, *behind));
            behind = layerWriters.back().get();
        }
        first = behind;
    }

    // The frame goes out ahead of the first payload byte.
    StreamResult frame()
    {
        // framed is set before the write, so a later write or finish never sends the head again,
        // even if this write failed.
        framed = true;
        return next.write(frameHead);
    }

    StreamSink& next;
    ByteSet frameHead;
    FastTransformSink transform;
    std::vector<std::unique_ptr<EnvelopeWriter>> layerWriters;
    StreamSink* first = nullptr;
    bool framed = false;
};

StandardImageWriter::StandardImageWriter(EnvelopeKeys& envelopes, ByteView folderCheck, int layers,
                                         StreamSink& next)
    : m_state(std::make_unique<State>(envelopes, folderCheck, layers, next))
{
}

StandardImageWriter::~StandardImageWriter() = default;

StreamResult StandardImageWriter::write(ByteView content)
{
    State& s = *m_state;
    // Both write and finish send the frame first if it has not gone out yet, so content of no
    // bytes still yields a frame followed by the finished layers.
    if (!s.framed) {
        if (const StreamResult result = s.frame(); !result.ok()) {
            return result;
        }
    }
    return s.first->write(content);
}

StreamResult StandardImageWriter::finish()
{
    State& s = *m_state;
    if (!s.framed) {
        if (const StreamResult result = s.frame(); !result.ok()) {
            return result;
        }
    }
    return s.first->finish();
}

bool standardFrameInPlace(ByteView bytes, ByteView folderCheck)
{
    return matchFrameBHead(bytes, FrameBMode::Standard, folderCheck) == FrameStatus::Opened;
}

struct StandardImageReader::State
{
    State(EnvelopeKeys& envelopes, ByteView folderCheck, StreamSink& next,
          std::function<void(int layer)> layerOpened)
        : folderCheck(folderCheck.begin(), folderCheck.end())
        , layers(envelopes, next,
                 {.mostLayers = kMaxEnvelopeLayers,
                  .followNested = true,
                  .layerOpened = std::move(layerOpened)})
        , transform(asBytes(FOLDER_DATA_KEY), layers)
    {
        // The frame buffer never grows past this size, because write takes only the bytes the
        // frame still lacks.
        frame.reserve(standardFrameSize(folderCheck));
    }

    // Judges the frame once its bytes are all in.
    StreamResult judgeFrame() const
    {
        // Only a wrong password keeps its own status; any other mismatch is reported as
        // NotEnvelope, so a file of the fast mode is refused here.
        switch (matchFrameBHead(frame, FrameBMode::Standard, folderCheck)) {
        case FrameStatus::Opened:
            return {};
        case FrameStatus::WrongPassword:
            return streamFailed(StreamStatus::WrongPassword);
        case FrameStatus::NotEncrypted:
        case FrameStatus::OtherMode:
        case FrameStatus::Damaged:
            break;
        }
        return streamFailed(StreamStatus::NotEnvelope);
    }

    ByteSet folderCheck;
    ByteSet frame;
    bool framed = false;
    EnvelopeReader layers;
    FastTransformSink transform;
};

StandardImageReader::StandardImageReader(EnvelopeKeys& envelopes, ByteView folderCheck,
                                         StreamSink& next,
                                         std::function<void(int layer)> layerOpened)
    : m_state(std::make_unique<State>(envelopes, folderCheck, next, std::move(layerOpened)))
{
}

StandardImageReader::~StandardImageReader() = default;

bool StandardImageReader::framed() const
{
    return m_state->framed;
}

StreamResult StandardImageReader::write(ByteView bytes)
{
    State& s = *m_state;
    if (!s.framed) {
        const std::size_t frameSize = standardFrameSize(s.folderCheck);
        // Takes only what the frame still lacks. With a frame of 100 bytes, 60 already held and 70
        // arriving, it takes 40, and the other 30 go on to the transform.
        const std::size_t take = std::min(bytes.size(), frameSize - s.frame.size());
        s.frame.insert(s.frame.end(), bytes.begin(),
                       bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (s.frame.size() < frameSize) {
            // A chunk that leaves the frame incomplete succeeds without sending anything on, and
            // the next write continues filling the frame.
            return {};
        }
        if (const StreamResult result = s.judgeFrame(); !result.ok()) {
            return result;
        }
        s.framed = true;
    }
    // A chunk that only completed the frame sends nothing to the transform.
    return bytes.empty() ? StreamResult{} : s.transform.write(bytes);
}

StreamResult StandardImageReader::finish()
{
    State& s = *m_state;
    if (!s.framed) {
        return streamFailed(StreamStatus::NotEnvelope); // cut inside the frame
    }
    return s.transform.finish();
}

FrameStatus openStandardImage(ByteSet& image, EnvelopeKeys& envelopes, ByteView folderCheck,
                              const FileProgress& progress, const StandardImageSteps& steps)
{
    // These searches scan the whole image, not just its start, so markers that stand elsewhere are
    // still found.
    const bool framed = containsBytes(image, asBytes(KIND_MARKER));
    const bool standard = framed && containsBytes(image, asBytes(STANDARD_MODE_MARKER));
    reportProgress(progress, steps.markersFound);
    if (!framed) {
        return FrameStatus::NotEncrypted;
    }
    if (!standard) {
        return FrameStatus::OtherMode;
    }
    const bool matches = containsBytes(image, folderCheck);
    reportProgress(progress, steps.checkFound);
    if (!matches) {
        reportProgress(progress, steps.checkMissing);
        return FrameStatus::WrongPassword;
    }
    // Each piece is removed at its first occurrence in what the previous removal left. Files
    // we write hold the three at the front, which one erase handles without moving the
    // payload three times.
    if (standardFrameInPlace(image, folderCheck)) {
        image.erase(image.begin(),
                    image.begin() + static_cast<std::ptrdiff_t>(standardFrameSize(folderCheck)));
        reportProgress(progress, steps.markersRemoved);
    } else {
        // The && stops early, so STANDARD_MODE_MARKER is not erased when KIND_MARKER was not
        // found.
        const bool removed = eraseFirst(image, asBytes(KIND_MARKER)) &&
                             eraseFirst(image, asBytes(STANDARD_MODE_MARKER));
        reportProgress(progress, steps.markersRemoved);
        // The check block may have overlapped a removed marker: then the frame is broken.
        if (!removed || !eraseFirst(image, folderCheck)) {
            return FrameStatus::Damaged;
        }
    }
    reportProgress(progress, steps.checkRemoved);
    // The transform is undone in place over everything left after the frame's pieces have been
    // erased.
    fastTransform(image, asBytes(FOLDER_DATA_KEY));
    reportProgress(progress, steps.transformed);
    // Only the first removed layer is reported as a step of its own; the others are covered by
    // layersRemoved once all of them have come off.
    const bool opened = removeAllLayers(image, envelopes, [&](int removed) {
        if (removed == 1) {
            reportProgress(progress, steps.firstLayerRemoved);
        }
    });
    if (!opened) {
        return FrameStatus::Damaged;
    }
    reportProgress(progress, steps.layersRemoved);
    return FrameStatus::Opened;
}

} // namespace corvane
