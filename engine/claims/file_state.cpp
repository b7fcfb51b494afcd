// SPDX-License-Identifier: GPL-3.0-or-later
#include "claims/file_state.h"

#include <algorithm>

#include "recognisers/file_type_table.h"
#include "recognisers/jpeg_check.h"

namespace kolvex {

namespace {

// Enough for every signature of the type table.
constexpr size_t kHeadBytes = 64;

bool IsPhoto(const FoundFile& file) { return FileTypeTable::EntryHasExtension(0, file.extension); }

}  // namespace

size_t StreamSource::ReadAt(uint64_t offset, void* destination, size_t n) {
    if (offset >= length_ || offset > uint64_t(INT64_MAX)) return 0;
    n = size_t(std::min<uint64_t>(n, length_ - offset));
    if (stream_.Seek(int64_t(offset), 0) != offset) return 0;
    size_t done = 0;
    while (done < n) {
        const uint32_t want = uint32_t(std::min<size_t>(n - done, 1u << 20));
        uint32_t got = 0;
        const bool ok = stream_.Read(static_cast<uint8_t*>(destination) + done, want, &got);
        done += got;
        if (!ok || got < want) break;
    }
    return done;
}

uint8_t StateOfClaim(const ClusterSpace& space, uint64_t size, const ClaimedExtents& claim) {
    if (size == 0) return KOLVEX_STATE_INTACT;
    // The first cluster another file holds decides, before anything the
    // medium lacks further on.
    uint64_t seen = 0;
    for (const ClusterRun& run : claim.runs) {
        const uint64_t k = space.FirstTaken(run.cluster, run.count);
        if (k < run.count) {
            const uint64_t at = seen + k;
            return at == 1 ? KOLVEX_STATE_OVERWRITTEN : KOLVEX_STATE_PARTIAL;
        }
        seen += run.count;
    }
    // Nothing of it can be read: clusters the medium lacks, or none at all.
    if (claim.past_medium || claim.clusters == 0) return KOLVEX_STATE_NOT_RECOVERABLE;
    if (!claim.Whole() || size > space.Capacity()) return KOLVEX_STATE_PARTIAL;
    return KOLVEX_STATE_INTACT;
}

bool BytesCanTell(const FoundFile& file) {
    return file.size != 0 &&
           (!FileTypeTable::EntriesForExtension(file.extension).empty() || IsPhoto(file));
}

bool BytesConfirm(const FoundFile& file, ByteSource& reading, bool may_decode) {
    const uint64_t length = std::min(reading.length(), file.size);
    if (!BytesCanTell(file)) return true;
    uint8_t head[kHeadBytes] = {};
    const size_t got = reading.ReadAt(0, head, size_t(std::min<uint64_t>(length, kHeadBytes)));
    const std::vector<size_t>& entries = FileTypeTable::EntriesForExtension(file.extension);
    if (!entries.empty()) {
        if (got == 0 || !FileTypeTable::MatchesAny(entries, head, got)) return false;
    }
    if (!IsPhoto(file) || file.bytes_checked) return true;
    // A photo ending in its end marker is taken as whole without decoding
    // it all: a listing must not read every photo of a card.
    uint8_t tail[2] = {};
    if (length >= 2 && reading.ReadAt(length - 2, tail, 2) == 2 && tail[0] == 0xFF && tail[1] == 0xD9)
        return true;
    return may_decode && CheckJpeg(reading).complete;
}

uint8_t JudgeState(const ClusterSpace& space, const FoundFile& file, const ClaimedExtents& claim,
                   ByteSource& reading) {
    if (claim.guessed) {
        // A guessed order is the file's when its decoder reads it to the end.
        ClaimedExtents sure = claim;
        sure.guessed = false;
        const uint8_t state = StateOfClaim(space, file.size, sure);
        if (state != KOLVEX_STATE_INTACT) return state;
        return IsPhoto(file) && CheckJpeg(reading).complete ? uint8_t(KOLVEX_STATE_INTACT)
                                                            : uint8_t(KOLVEX_STATE_PARTIAL);
    }
    const uint8_t state = StateOfClaim(space, file.size, claim);
    if (state == KOLVEX_STATE_INTACT && !BytesConfirm(file, reading)) return KOLVEX_STATE_PARTIAL;
    return state;
}

}  // namespace kolvex
