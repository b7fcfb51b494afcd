// SPDX-License-Identifier: GPL-3.0-or-later
#include "carving/mpeg_gap.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <vector>

#include "io/fragment_reader.h"

namespace kolvex {
namespace {

// A walk reads a few bytes per packet: through one buffer, not one system
// read each.
class Bytes {
public:
    Bytes(ByteSource& source, size_t chunk) : source_(source), buffer_(chunk) {}

    bool Read(uint64_t at, uint8_t* out, size_t n) {
        if (at < start_ || at - start_ + n > length_) {
            start_ = at;
            length_ = source_.ReadAt(at, buffer_.data(), buffer_.size());
            if (length_ < n) return false;
        }
        std::memcpy(out, buffer_.data() + (at - start_), n);
        return true;
    }

    uint64_t length() const { return source_.length(); }

private:
    ByteSource& source_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

// What the stream so far says its next packs and packets must continue.
struct Clocks {
    int64_t scr = -1;  // of the last pack, 90 kHz
    uint32_t mux_rate = 0;
    uint8_t version = 0;  // 1: MPEG-1 packs, 2: MPEG-2 packs
    std::array<int64_t, 256> stamp{};  // last decoding time per stream id; -1: none
    std::bitset<256> ids;              // the streams met

    Clocks() { stamp.fill(-1); }
};

// One pack header or packet, and what it changed in the clocks, so that the
// clocks before it can be had back.
struct Element {
    uint64_t start = 0;
    uint64_t sized = 0;  // where the bytes that give its length end
    uint64_t next = 0;
    bool pack = false;
    uint8_t id = 0;
    bool new_id = false;
    int64_t old_scr = -1;
    uint32_t old_mux = 0;
    uint8_t old_version = 0;
    int64_t old_stamp = -1;

    void Undo(Clocks& c) const {
        if (pack) {
            c.scr = old_scr;
            c.mux_rate = old_mux;
            c.version = old_version;
            return;
        }
        c.stamp[id] = old_stamp;
        if (new_id) c.ids[id] = false;
    }
};

enum class Step : uint8_t { Ok, EndCode, Unknown, Disagrees };

struct Checks {
    bool strict = false;  // time stamps and stream ids too, not only pack clocks
    bool counted = false;
};

int64_t Time(const uint8_t* p) {
    return int64_t((p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
           int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
}

// The decoding time (else presentation time) of a packet; -1 for none.
int64_t PacketTime(Bytes& in, uint64_t at, uint32_t length) {
    uint8_t h[32];
    const uint32_t n = std::min<uint32_t>(length, sizeof h);
    if (n < 3 || !in.Read(at, h, n)) return -1;
    if ((h[0] & 0xC0) == 0x80) {  // MPEG-2 packet header
        const uint8_t flags = h[1] >> 6;
        if (flags == 2 && n >= 8) return Time(h + 3);
        if (flags == 3 && n >= 13) return Time(h + 8);
        return -1;
    }
    uint32_t i = 0;  // MPEG-1: stuffing, buffer size, then the times
    while (i < n && i < 16 && h[i] == 0xFF) ++i;
    if (i + 2 <= n && (h[i] & 0xC0) == 0x40) i += 2;
    if (i + 5 <= n && (h[i] & 0xF0) == 0x20) return Time(h + i);
    if (i + 10 <= n && (h[i] & 0xF0) == 0x30) return Time(h + i + 5);
    return -1;
}

bool Continues(int64_t before, int64_t now) {
    return now >= before && now - before <= MpegGapCarver::kMaxClockStep;
}

// Reads the element at `at` and moves the clocks on. Pack clocks must always
// go on; with strict checks, audio and video times must too, and no stream
// may appear that the stream has not had.
Step ReadElement(Bytes& in, uint64_t at, Clocks& c, Checks& checks, Element& e) {
    uint8_t h[10];
    if (!in.Read(at, h, 4) || h[0] != 0 || h[1] != 0 || h[2] != 1) return Step::Unknown;
    const uint8_t code = h[3];
    e = Element{};
    e.start = at;
    e.id = code;
    if (code == 0xB9) {
        e.sized = e.next = at + 4;
        return Step::EndCode;
    }
    if (code == 0xBA) {
        if (!in.Read(at + 4, h, 1)) return Step::Unknown;
        int64_t scr;
        uint32_t mux;
        uint8_t version;
        uint64_t length;
        if ((h[0] & 0xC0) == 0x40) {
            if (!in.Read(at + 4, h, 10)) return Step::Unknown;
            scr = int64_t((h[0] >> 3) & 7) << 30 | int64_t(h[0] & 3) << 28 | int64_t(h[1]) << 20 |
                  int64_t(h[2] >> 3) << 15 | int64_t(h[2] & 3) << 13 | int64_t(h[3]) << 5 |
                  int64_t(h[4] >> 3);
            mux = uint32_t(h[6]) << 14 | uint32_t(h[7]) << 6 | uint32_t(h[8] >> 2);
            version = 2;
            length = 10 + (h[9] & 7);
        } else if ((h[0] & 0xF0) == 0x20) {
            if (!in.Read(at + 4, h, 8)) return Step::Unknown;
            scr = Time(h);
            mux = uint32_t(h[5] & 0x7F) << 15 | uint32_t(h[6]) << 7 | uint32_t(h[7] >> 1);
            version = 1;
            length = 8;
        } else {
            return Step::Unknown;
        }
        e.pack = true;
        e.sized = e.next = at + 4 + length;
        if (e.next > in.length()) return Step::Unknown;
        if (c.scr >= 0) {
            if (version != c.version || mux != c.mux_rate || !Continues(c.scr, scr))
                return Step::Disagrees;
            checks.counted = true;
        }
        e.old_scr = c.scr;
        e.old_mux = c.mux_rate;
        e.old_version = c.version;
        c.scr = scr;
        c.mux_rate = mux;
        c.version = version;
        return Step::Ok;
    }
    if (code < 0xBB) return Step::Unknown;
    if (!in.Read(at + 4, h, 2)) return Step::Unknown;
    const uint32_t length = uint32_t(h[0]) << 8 | h[1];
    if (code == 0xBB && length == 0) return Step::Unknown;
    e.sized = at + 6;
    e.next = at + 6 + length;
    if (e.next > in.length()) return Step::Unknown;
    const bool media = code >= 0xC0 && code <= 0xEF;
    if (!media && code != 0xBD) return Step::Ok;  // system header, map, padding, private 2
    if (checks.strict && !c.ids[code]) return Step::Disagrees;
    const int64_t time = media ? PacketTime(in, at + 6, length) : -1;
    if (time >= 0 && c.stamp[code] >= 0) {
        if (checks.strict && !Continues(c.stamp[code], time)) return Step::Disagrees;
        checks.counted = checks.counted || checks.strict;
    }
    e.new_id = !c.ids[code];
    c.ids[code] = true;
    e.old_stamp = c.stamp[code];
    if (time >= 0) c.stamp[code] = time;
    return Step::Ok;
}

struct Walk {
    Step how = Step::Unknown;
    uint64_t end = 0;    // after the end code, or where the walk could go no further
    uint64_t whole = 0;  // after the last whole packet (or the end code)
    bool checked = false;  // a clock past check_from agreed
};

// Walks from `at` until an end code or bytes that are neither a pack nor a
// packet. Elements starting before strict_to are checked strictly; those
// from check_from on count as agreeing.
template <typename Keep>
Walk WalkStream(Bytes& in, uint64_t at, Clocks& c, uint64_t check_from, uint64_t strict_to,
                Keep keep) {
    Walk walk;
    walk.whole = at;
    for (;;) {
        Element e;
        Checks checks;
        checks.strict = at < strict_to;
        const Step step = ReadElement(in, at, c, checks, e);
        if (step == Step::EndCode) {
            walk.how = step;
            walk.end = walk.whole = at + 4;
            return walk;
        }
        if (step != Step::Ok) {
            walk.how = step;
            walk.end = at;
            return walk;
        }
        if (checks.counted && at >= check_from) walk.checked = true;
        keep(e);
        if (!e.pack) walk.whole = e.next;
        at = e.next;
    }
}

// Reads a range of the volume in large pieces, a few bytes at a time.
class VolumeBytes {
public:
    explicit VolumeBytes(const FileHandle& handle) : handle_(handle), buffer_(256u << 10) {}

    bool Read(uint64_t at, uint8_t* out, size_t n) {
        if (at < start_ || at - start_ + n > length_) {
            start_ = at;
            const int64_t got = handle_.ReadAt(at, buffer_.data(), buffer_.size());
            length_ = got > 0 ? size_t(got) : 0;
            if (length_ < n) return false;
        }
        std::memcpy(out, buffer_.data() + (at - start_), n);
        return true;
    }

private:
    const FileHandle& handle_;
    std::vector<uint8_t> buffer_;
    uint64_t start_ = 0;
    size_t length_ = 0;
};

bool IsElementCode(const uint8_t* c) {
    return c[0] == 0 && c[1] == 0 && c[2] == 1 && (c[3] == 0xBA || c[3] == 0xB9 || c[3] >= 0xBB);
}

// A place the first piece may end: the element holding that place, and the
// clocks from before that element.
struct Cut {
    uint64_t at = 0;  // bytes of the first piece
    uint64_t expected = 0;  // where the next element starts, counted from the continuation
    Element element;
    Clocks clocks;
};

}  // namespace

namespace {

constexpr uint32_t kPacket = 188;
// How much of a long stream's end is walked again to learn its clocks.
constexpr uint64_t kResyncBytes = 1u << 20;
constexpr uint8_t kSync = 0x47;
// Packets after a transport stream's join that must agree with its first
// piece: the first packet of each stream must carry the counter one on from
// that stream's last, and the first programme clock must go on from the last.
constexpr uint32_t kCheckedPackets = 2048;
constexpr uint32_t kMinStreamsChecked = 2;

// What a transport stream's packets so far say the next ones continue.
struct Counters {
    std::array<int8_t, 8192> cc;  // per packet id; -1: not met
    int64_t pcr = -1;              // the last programme clock, 90 kHz

    Counters() { cc.fill(-1); }
};

// What the packets after a join were checked for.
struct Agreed {
    std::bitset<8192> streams;  // whose counter went on across the join
    bool clock = false;
};

// Reads one packet header at `at`; with `agreed`, the first counter of each
// stream and the first clock must continue those before the join.
Step ReadPacket(Bytes& in, uint64_t at, Counters& c, Agreed* agreed) {
    uint8_t h[12];
    if (!in.Read(at, h, 4) || h[0] != kSync || at + kPacket > in.length()) return Step::Unknown;
    const uint32_t pid = uint32_t(h[1] & 0x1F) << 8 | h[2];
    const uint8_t control = (h[3] >> 4) & 3;
    const int8_t cc = int8_t(h[3] & 0x0F);
    if (pid == 0x1FFF) return Step::Ok;  // null packets count nothing
    if (agreed && c.cc[pid] < 0) return Step::Disagrees;
    if (control & 1) {
        if (agreed && !agreed->streams[pid]) {
            // A packet may be sent twice with the same counter.
            if (cc != c.cc[pid] && cc != ((c.cc[pid] + 1) & 0x0F)) return Step::Disagrees;
            agreed->streams[pid] = true;
        }
        c.cc[pid] = cc;
    }
    if ((control & 2) && in.Read(at, h, 12) && h[4] >= 7 && (h[5] & 0x10)) {
        const int64_t pcr = int64_t(h[6]) << 25 | int64_t(h[7]) << 17 | int64_t(h[8]) << 9 |
                            int64_t(h[9]) << 1 | int64_t(h[10] >> 7);
        if (agreed && !agreed->clock) {
            if (c.pcr < 0 || !Continues(c.pcr, pcr)) return Step::Disagrees;
            agreed->clock = true;
        }
        c.pcr = pcr;
    }
    return Step::Ok;
}

// Where a program stream's walk starts: at its beginning, or for a long
// stream at the first pack header of its last stretch, so that what the scan
// read once is not read again.
uint64_t WalkStart(Bytes& in, uint64_t measured) {
    if (measured <= 2 * kResyncBytes) return 0;
    uint8_t c[4];
    for (uint64_t at = measured - kResyncBytes; at + 4 <= measured; ++at) {
        if (!in.Read(at, c, 4)) return 0;
        if (c[0] == 0 && c[1] == 0 && c[2] == 1 && c[3] == 0xBA) return at;
    }
    return 0;
}

// A stream's first cluster: where it lies, how many clusters the volume has
// from there on, a reader straight over them, and the joins of a first
// piece cut at a cluster boundary with a continuation further on.
struct StreamStart {
    StreamStart(const ScanVolume& volume, uint32_t first) : volume(volume), cluster(first) {
        const ClusterMap& g = volume.clusters;
        unit = g.ClusterBytes();
        if (unit == 0 || !g.IsDataCluster(cluster)) return;
        left = std::min<uint64_t>(uint64_t(g.ClusterBound()) - cluster, UINT32_MAX);
        at = volume.base + g.DataClusterOffset(cluster);
        reader = std::make_unique<FragmentReader>(&volume.handle, &g, volume.base,
                                                  std::vector<ClusterRun>{{cluster, uint32_t(left)}},
                                                  left * unit);
        valid = true;
    }
    // The first cut bytes, then everything from cluster k of the stream on.
    FragmentReader Joined(uint64_t cut, uint64_t k) const {
        const uint64_t rest = left - k;
        return FragmentReader(&volume.handle, &volume.clusters, volume.base,
                              {{cluster, uint32_t(cut / unit)}, {uint32_t(cluster + k), uint32_t(rest)}},
                              cut + rest * unit);
    }
    // The clusters from k of the stream on, count of them.
    FragmentReader From(uint64_t k, uint64_t count) const {
        return FragmentReader(&volume.handle, &volume.clusters, volume.base,
                              {{uint32_t(cluster + k), uint32_t(count)}}, count * unit);
    }
    GapJoin Join(uint64_t cut, uint64_t k, uint64_t size) const {
        GapJoin join;
        join.size = size;
        join.first = {cluster, uint32_t(cut / unit)};
        join.second = {uint32_t(cluster + k), uint32_t((size - cut + unit - 1) / unit)};
        return join;
    }

    const ScanVolume& volume;
    uint32_t cluster;
    uint32_t unit = 0;
    bool valid = false;
    uint64_t left = 0;
    uint64_t at = 0;
    std::unique_ptr<FragmentReader> reader;
};

// Whole other transport streams in the gap are passed over: a run of
// packets from a cluster start moves k to the run's last cluster. A copy of
// the same recording would otherwise go on with its clocks.
void SkipOtherStream(const StreamStart& start, VolumeBytes& window, uint64_t from,
                     uint32_t units, uint64_t& k) {
    const uint32_t u = start.unit;
    const uint64_t at = start.at + from * u;
    uint8_t sync[1];
    for (uint32_t i = 0; i < 3; ++i)
        if (!window.Read(at + i * kPacket, sync, 1) || sync[0] != kSync) return;
    FragmentReader other = start.From(from, units);
    Bytes in(other, 64u << 10);
    Counters counters;
    uint64_t end = 0;
    while (ReadPacket(in, end, counters, nullptr) == Step::Ok) end += kPacket;
    if (end > u) k += (end + u - 1) / u - 1;
}

// A transport stream: packets of 188 bytes, each with its stream's counter
// one on from the last, some with the programme clock.
GapJoin FindTransport(const StreamStart& start, uint64_t measured) {
    GapJoin none;
    const ScanVolume& volume = start.volume;
    const uint32_t u = start.unit;
    const uint64_t left = start.left;
    const uint64_t at = start.at;
    FragmentReader& contiguous = *start.reader;
    Bytes in(contiguous, 64u << 10);
    Counters counters;
    // A long stream is walked only over its last stretch: the scan read it
    // once already.
    uint64_t end = measured > 2 * kResyncBytes ? (measured - kResyncBytes) / kPacket * kPacket : 0;
    while (ReadPacket(in, end, counters, nullptr) == Step::Ok) end += kPacket;
    if (end < 2 * kPacket || end >= contiguous.length()) return none;

    // The cut is the cluster boundary past the last packet's header; the
    // next packet's sync byte is then that far into the continuation.
    const uint64_t last = end - kPacket;
    const uint64_t b = (last + 4 + u - 1) / u * u;
    if (b > end) return none;
    const uint64_t expected = end - b;
    const uint64_t gap_units = std::max<uint64_t>(1, MpegGapCarver::kMaxGapBytes / u);
    const uint64_t to = std::min<uint64_t>(left - 1, b / u + gap_units);
    VolumeBytes window(volume.handle);
    for (uint64_t k = b / u + 1; k <= to; ++k) {
        uint8_t sync[1];
        if (!window.Read(at + k * u + expected, sync, 1) || sync[0] != kSync) {
            SkipOtherStream(start, window, k, uint32_t(to - k + 1), k);
            continue;
        }
        FragmentReader joined = start.Joined(b, k);
        Bytes joined_in(joined, 16u << 10);
        Counters c = counters;
        Agreed agreed;
        uint64_t size = end;
        Step step = Step::Ok;
        for (uint32_t n = 0; n < kCheckedPackets && step == Step::Ok; ++n) {
            step = ReadPacket(joined_in, size, c, &agreed);
            if (step == Step::Ok) size += kPacket;
        }
        if (step == Step::Disagrees || !agreed.clock ||
            agreed.streams.count() < kMinStreamsChecked) {
            SkipOtherStream(start, window, k, uint32_t(to - k + 1), k);
            continue;
        }
        while (step == Step::Ok && ReadPacket(joined_in, size, c, nullptr) == Step::Ok)
            size += kPacket;
        return start.Join(b, k, size);
    }
    return none;
}

// A program stream: packs and packets.
GapJoin FindProgram(const StreamStart& start, uint64_t measured) {
    GapJoin none;
    const uint32_t u = start.unit;
    const uint64_t left = start.left;
    const uint64_t at = start.at;
    // The first piece, walked as far as its clocks go on; the last few
    // elements are kept to take the clocks back to any of them.
    FragmentReader& contiguous = *start.reader;
    Bytes in(contiguous, 64u << 10);
    uint8_t head[4];
    if (!in.Read(0, head, 4) || head[3] != 0xBA || !IsElementCode(head)) return none;
    Clocks clocks;
    std::array<Element, 8> recent;
    uint64_t count = 0;
    const Walk first = WalkStream(in, WalkStart(in, measured), clocks, UINT64_MAX, 0,
                                  [&](const Element& e) { recent[count++ % recent.size()] = e; });
    if (first.how == Step::EndCode || count == 0 || first.end >= contiguous.length()) return none;
    // A pack whose clock does not go on is another stream's only where the
    // hole began; elsewhere the stream itself broke its clock.
    if (first.how == Step::Disagrees && first.end % u != 0) return none;

    // Where the cut may be: a cluster boundary inside the last element, or
    // at its end. A cut through the bytes that give an element's length
    // leaves nothing to find the continuation by.
    const uint64_t kept = std::min<uint64_t>(count, recent.size());
    const Element& last = recent[(count - 1) % recent.size()];
    std::vector<Cut> cuts;
    for (uint64_t b = (last.start / u + 1) * u; b <= first.end; b += u) {
        Clocks before = clocks;
        for (uint64_t k = 0; k < kept; ++k) {
            const Element& e = recent[(count - 1 - k) % recent.size()];
            e.Undo(before);
            if (e.start < b && b <= e.next) {
                if (e.sized <= b) cuts.push_back({b, e.next - b, e, before});
                break;
            }
        }
    }
    if (cuts.empty()) return none;

    const uint64_t gap_units = std::max<uint64_t>(1, MpegGapCarver::kMaxGapBytes / u);
    const uint64_t to = std::min<uint64_t>(left - 1, first.end / u + gap_units);
    VolumeBytes window(start.volume.handle);
    // The first cluster from which the walk goes on with the stream's clocks.
    auto search = [&](const Cut& cut) -> GapJoin {
        for (uint64_t k = cut.at / u + 1; k <= to; ++k) {
            const uint64_t unit = at + k * u;
            uint8_t code[4];
            if (window.Read(unit + cut.expected, code, 4) && IsElementCode(code)) {
                FragmentReader joined = start.Joined(cut.at, k);
                Bytes joined_in(joined, 16u << 10);
                Clocks c = cut.clocks;
                const Walk walk = WalkStream(joined_in, cut.element.start, c, cut.at,
                                             cut.at + MpegGapCarver::kCheckedBytes, [](const Element&) {});
                const bool disagrees =
                    walk.how == Step::Disagrees && walk.end < cut.at + MpegGapCarver::kCheckedBytes;
                if (!disagrees && walk.checked && walk.whole > cut.at)
                    return start.Join(cut.at, k, walk.whole);
            }
            // Whole other streams in the gap are passed over.
            if (!window.Read(unit, code, 4) || !IsElementCode(code) || code[3] != 0xBA) continue;
            FragmentReader other = start.From(k, to - k + 1);
            Bytes other_in(other, 64u << 10);
            Clocks other_clocks;
            const Walk walk =
                WalkStream(other_in, 0, other_clocks, UINT64_MAX, 0, [](const Element&) {});
            if (walk.whole > u) k += (walk.whole + u - 1) / u - 1;
        }
        return GapJoin{};
    };

    // A cut inside a packet's payload fits as well one cluster earlier or
    // later, the payload taking hole bytes either way; nothing in the
    // stream's structure tells those apart. A cut between packets is what
    // clusters of 2 KiB and more make of packs of 2 KiB, and is taken; else
    // only a single place that fits.
    if (cuts.back().expected == 0) return search(cuts.back());
    GapJoin found;
    for (const Cut& cut : cuts) {
        const GapJoin join = search(cut);
        if (join.size == 0) continue;
        if (found.size != 0) return none;
        found = join;
    }
    return found;
}

}  // namespace

GapJoin MpegGapCarver::Find(const ScanVolume& volume, uint32_t cluster, uint64_t measured) {
    const StreamStart start(volume, cluster);
    if (!start.valid) return {};
    uint8_t first = 0;
    volume.handle.ReadAt(start.at, &first, 1);
    return first == kSync ? FindTransport(start, measured) : FindProgram(start, measured);
}

}  // namespace kolvex
