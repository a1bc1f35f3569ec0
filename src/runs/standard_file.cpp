#include "runs/standard_file.h"

#include <algorithm>
#include <utility>

#include "common/file_stream.h"
#include "common/stream_search.h"
#include "format/frame_head.h"

namespace corvane {

namespace {

// The outcome of a stream that stopped; Damaged for what the image itself shows.
FileOutcome outcomeOfStream(const StreamResult& result, FileOutcome beyondMax)
{
    switch (result.status) {
    case StreamStatus::Ok:
        return FileOutcome::Done;
    case StreamStatus::ReadFailed:
        return FileOutcome::Unreadable;
    case StreamStatus::WriteFailed:
        return outcomeOfWrite(writeFailed(result.error));
    case StreamStatus::NoMemory:
        return FileOutcome::NoMemory;
    case StreamStatus::TooLarge:
        return beyondMax;
    case StreamStatus::WrongPassword:
        return FileOutcome::WrongPassword;
    case StreamStatus::Stopped: // no stage of these streams stops one on purpose
    case StreamStatus::NotEnvelope:
    case StreamStatus::NotAuthentic:
    case StreamStatus::TooManyLayers:
    case StreamStatus::LengthMismatch:
        break;
    }
    return FileOutcome::Damaged;
}

// Counts the bytes of a file as they pass and reports them as the long step's progress.
CountingSink countedFile(StreamSink& next, const OpenedFile& source, int from, int to,
                         const StepBytesProgress& bytes)
{
    if (!bytes) {
        return CountingSink(next);
    }
    return CountingSink(next, [&bytes, total = source.size, from, to](std::uint64_t done) {
        bytes(StepBytes{std::min(done, total), total, from, to});
    });
}

// Where encryption's steps stand after the file is read; each step adds 10.
constexpr int kSealedMarkerTest = 60;

} // namespace

FileOutcome sealStandardFile(const OpenedFile& source, std::uint64_t maxBytes,
                             EnvelopeKeys& envelopes, ByteView folderCheck, int layers,
                             StreamSink& out, const FileProgress& progress,
                             const StepBytesProgress& bytes)
{
    // Our own files start with the marker: they are told at once, without reading on.
    const FileContent head = readFileHead(source, KIND_MARKER.size());
    if (head.status != ReadStatus::Ok) {
        return outcomeOfRead(head.status);
    }
    bool encrypted = startsWithKindMarker(head.bytes);
    if (!encrypted) {
        StandardImageWriter writer(envelopes, folderCheck, layers, out);
        SearchingSink search({asBytes(KIND_MARKER)}, &writer);
        CountingSink counted = countedFile(search, source, 30, kSealedMarkerTest, bytes);
        const StreamResult result = pumpOpenedFile(source, maxBytes, counted);
        // A marker met before a stage failed still tells the file; a failed read does not.
        encrypted = search.found(0);
        const bool readFailed =
            result.status == StreamStatus::ReadFailed || result.status == StreamStatus::TooLarge;
        if (!result.ok() && (readFailed || !encrypted)) {
            return outcomeOfStream(result, FileOutcome::TooLarge);
        }
    }
    reportProgress(progress, kSealedMarkerTest);
    if (encrypted) {
        return FileOutcome::AlreadyEncrypted;
    }
    for (int step = 1; step <= layers + 1; ++step) {
        reportProgress(progress, kSealedMarkerTest + 10 * step);
    }
    return FileOutcome::Done;
}

FileOutcome openStandardFile(const OpenedFile& source, std::uint64_t maxBytes,
                             FileOutcome beyondMax, EnvelopeKeys& envelopes, ByteView folderCheck,
                             StreamSink& out, int read, const StandardImageSteps& steps,
                             const FileProgress& progress, const StepBytesProgress& bytes)
{
    const FileContent head = readFileHead(source, standardFrameSize(folderCheck));
    if (head.status != ReadStatus::Ok) {
        return outcomeOfRead(head.status);
    }
    if (standardFrameInPlace(head.bytes, folderCheck)) {
        for (const int position : {read, steps.markersFound, steps.checkFound, steps.markersRemoved,
                                   steps.checkRemoved}) {
            reportProgress(progress, position);
        }
        int layersOpened = 0;
        StandardImageReader reader(envelopes, folderCheck, out,
                                   [&](int layer) { layersOpened = layer; });
        CountingSink counted =
            countedFile(reader, source, steps.checkRemoved, steps.transformed, bytes);
        const StreamResult result = pumpOpenedFile(source, maxBytes, counted);
        if (!result.ok() && !reader.framed() && result.status != StreamStatus::ReadFailed) {
            return FileOutcome::ChangedDuringRun; // the frame read a moment ago is gone
        }
        const FileOutcome outcome = outcomeOfStream(result, beyondMax);
        if (outcome != FileOutcome::Done && outcome != FileOutcome::Damaged) {
            return outcome;
        }
        reportProgress(progress, steps.transformed);
        if (layersOpened >= 1) {
            reportProgress(progress, steps.firstLayerRemoved);
        }
        if (outcome == FileOutcome::Damaged) {
            return outcome;
        }
        reportProgress(progress, steps.layersRemoved);
        return FileOutcome::Done;
    }

    // The frame's pieces stand elsewhere, or are missing: the file is searched for them.
    SearchingSink search({asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER), folderCheck});
    CountingSink counted = countedFile(search, source, 0, read, bytes);
    if (const StreamResult result = pumpOpenedFile(source, maxBytes, counted); !result.ok()) {
        return outcomeOfStream(result, beyondMax);
    }
    reportProgress(progress, read);
    if (!search.found(0) || !search.found(1)) {
        reportProgress(progress, steps.markersFound);
        return search.found(0) ? FileOutcome::NotThisMode : FileOutcome::NotEncrypted;
    }
    if (!search.found(2)) {
        for (const int position : {steps.markersFound, steps.checkFound, steps.checkMissing}) {
            reportProgress(progress, position);
        }
        return FileOutcome::WrongPassword;
    }
    // All three are there, out of the writers' places: the file is opened whole, as it always
    // was; it is within the decryption limit.
    FileContent content = readOpenedFile(source, maxBytes);
    if (content.status != ReadStatus::Ok) {
        return content.status == ReadStatus::TooLarge ? beyondMax : outcomeOfRead(content.status);
    }
    if (const FileOutcome opened = fileOutcomeOf(
            openStandardImage(content.bytes, envelopes, folderCheck, progress, steps));
        opened != FileOutcome::Done) {
        return opened;
    }
    const FileOutcome written = outcomeOfStream(pumpBytes(content.bytes, out), beyondMax);
    wipe(content.bytes);
    return written;
}

} // namespace corvane
