#pragma once

#include <cstdint>

#include "common/byte_set.h"
#include "common/byte_stream.h"
#include "common/file_read.h"
#include "common/progress.h"
#include "format/standard_image.h"
#include "runs/run_outcome.h"

namespace corvane {

// One file of a folder or batch run in standard mode, from its opened descriptor to the run's
// output stream, ending in the file's outcome.

// One plain file of a run encrypted into a standard-mode image streamed to `out`, whose bytes
// are no use unless the result is Done. The file is read from its start, at most maxBytes
// (more: TooLarge), and searched for KIND_MARKER as it passes: a file that holds it anywhere is
// AlreadyEncrypted. Progress: the bytes read, between the position reported before (30) and
// 60; then 60 after the marker test, 70, 80, ... after each layer and after the transform.
FileOutcome sealStandardFile(const OpenedFile& source, std::uint64_t maxBytes,
                             EnvelopeKeys& envelopes, ByteView folderCheck, int layers,
                             StreamSink& out, const FileProgress& progress,
                             const StepBytesProgress& bytes);

// One standard-mode file of a run decrypted, its plain content streamed to `out`, whose bytes
// are no use unless the result is Done. A file laid out as the writers lay it out is read once,
// in pieces; any other is first searched for the frame's pieces in pieces and, only when all
// three are in it, read whole (at most maxBytes: such a file is within the size limit) and
// opened as openStandardImage opens it. A file with more than maxBytes ends as beyondMax.
// Progress: `read` once the frame is looked at, then the steps' positions in the order
// openStandardImage reports them; the bytes streamed between checkRemoved and transformed
// (between 0 and `read` while a file is searched).
FileOutcome openStandardFile(const OpenedFile& source, std::uint64_t maxBytes,
                             FileOutcome beyondMax, EnvelopeKeys& envelopes, ByteView folderCheck,
                             StreamSink& out, int read, const StandardImageSteps& steps,
                             const FileProgress& progress, const StepBytesProgress& bytes);

} // namespace corvane
