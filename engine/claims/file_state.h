// SPDX-License-Identifier: GPL-3.0-or-later
// "Is this file whole?", answered once for every file system: what the
// file system claims (the extents), checked against what the volume says
// now (clusters other files hold, the medium's end) and against the file's
// own bytes (its format's signature, a photo that decodes to its end).
#pragma once

#include <cstdint>

#include "claims/claimed_extents.h"
#include "claims/cluster_space.h"
#include "contract/found_file.h"
#include "io/fragment_reader.h"
#include "io/stream.h"

namespace kolvex {

// The state the extents allow: taken clusters make a file overwritten (the
// second one) or partial; a loop, a chain that leaves the volume or ends
// early, or a size larger than the volume, partial; clusters the medium
// lacks, or none that can be read at all, not recoverable.
uint8_t StateOfClaim(const ClusterSpace& space, uint64_t size, const ClaimedExtents& claim);

// Whether the bytes, read the way a restore reads them, are the file's: its
// first bytes carry the signature its extension names (where the format
// has one), and a photo decodes to its end. Without may_decode a photo must
// end in its end marker: a cheap look, for planning around other files.
bool BytesConfirm(const FoundFile& file, ByteSource& reading, bool may_decode = true);
// Whether BytesConfirm looks at the bytes at all: an empty file, or one whose
// extension names no signature and no photo, is confirmed unread.
bool BytesCanTell(const FoundFile& file);

// Both: an intact claim whose bytes do not confirm it is partial; a claim
// whose order is a guess is intact only for a photo that decodes to its end.
uint8_t JudgeState(const ClusterSpace& space, const FoundFile& file, const ClaimedExtents& claim,
                   ByteSource& reading);

// Random access over a stream that can seek (a file system's own reader).
class StreamSource final : public ByteSource {
public:
    StreamSource(Stream& stream, uint64_t length) : stream_(stream), length_(length) {}
    uint64_t length() const override { return length_; }
    size_t ReadAt(uint64_t offset, void* destination, size_t n) override;

private:
    Stream& stream_;
    uint64_t length_;
};

// Whether a restore of a file in this state gives the file as it was.
inline bool RestoresWhole(uint8_t state) {
    return state == KOLVEX_STATE_INTACT || state == KOLVEX_STATE_UNKNOWN_FOUND;
}

}  // namespace kolvex
