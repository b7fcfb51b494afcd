// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/decoder_source.h"

#include <algorithm>

namespace kolvex {

// saved_ keeps the reader's position so the destructor can seek back to it.
DecoderSource::DecoderSource(const ClusterContext& context)
    : reader_(context.reader), saved_(context.reader.Tell()) {
    // Offsets handed to ReadAt are added to start_, the position SeekCluster returns for the
    // candidate's cluster.
    start_ = reader_.SeekCluster(context.cluster);
    const uint32_t cluster = context.cluster, bound = context.cluster_bound;
    // Example: cluster 100 with bound 110 and 4096-byte clusters gives 40960 bytes. A cluster at
    // or past the bound gives 0, and every read then returns 0.
    const uint64_t declared =
        cluster < bound ? uint64_t(bound - cluster) * context.cluster_size : 0;
    length_ = std::min(declared, kMaxStream);
}

DecoderSource::~DecoderSource() { reader_.Seek(int64_t(saved_), 0); }

size_t DecoderSource::ReadAt(uint64_t offset, void* destination, size_t n) {
    // Reads are clipped to length_, which Cap may have lowered. An offset at or past it yields
    // nothing.
    if (offset >= length_) return 0;
    n = size_t(std::min<uint64_t>(n, length_ - offset));
    const ClusterMap* clusters = reader_.clusters();
    // Without a cluster map, or with one reporting 0, lead stays 0 and reads start at the position
    // itself.
    const uint64_t sector = clusters && clusters->SectorBytes() ? clusters->SectorBytes() : 0;
    auto* out = static_cast<uint8_t*>(destination);
    size_t done = 0;
    while (done < n) {
        const uint64_t position = start_ + offset + done;
        // The reader fills whole sectors from the one holding the position;
        // ask for no more than its buffer holds from there.
        const uint64_t lead = sector ? position % sector : 0;
        // When the position's offset inside its sector already fills the reader's capacity,
        // nothing fits and the loop stops with what it has.
        if (reader_.capacity() <= lead) break;
        // Example: capacity 65536, 512-byte sectors and position 1000 give lead 488, so at most
        // 65048 bytes are asked for in this pass.
        const uint32_t want = uint32_t(std::min<uint64_t>(
            {n - done, reader_.capacity() - lead, uint64_t(UINT32_MAX)}));
        reader_.Seek(int64_t(position), 0);
        uint32_t got = 0;
        const bool ok = reader_.Read(out + done, want, &got, false);
        if (!ok) break;
        done += got;
        // A short read ends the loop; the caller sees fewer bytes than it asked for.
        if (got < want) break;
    }
    // high_water_ only grows, and it counts only bytes actually delivered.
    high_water_ = std::max<uint64_t>(high_water_, offset + done);
    return done;
}

}  // namespace kolvex
