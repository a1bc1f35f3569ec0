#pragma once

#include <cstdint>

#include "common/byte_stream.h"
#include "common/file_read.h"

namespace corvane {

// Reads an opened file from its start to its end into the sink, in pieces of kStreamPieceSize,
// at offsets (the descriptor's own position is neither used nor moved), and finishes the sink.
// A file with more than maxBytes is TooLarge once the byte beyond them is read; a failed read is
// ReadFailed with its errno.
StreamResult pumpOpenedFile(const OpenedFile& file, std::uint64_t maxBytes, StreamSink& sink);

} // namespace corvane
