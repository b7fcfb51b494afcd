#include "carving/jpeg_gap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "recognisers/jpeg_check.h"
#include "io/fragment_reader.h"

namespace kolvex {

namespace {

constexpr uint32_t kUniformBlock = 32;
// Continuations looked for at a time before their joins are decoded.
constexpr size_t kBatch = 3;

uint32_t BigEndian16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Offset of the first scan's entropy data: after the SOS segment. 0 when
// the markers before it cannot be walked.
uint64_t EntropyStart(const FileHandle& handle, uint64_t at, uint64_t limit) {
    uint64_t offset = 2;
    for (int markers = 0; markers < 256 && offset + 4 <= limit; ++markers) {
        uint8_t head[4];
        if (handle.ReadAt(at + offset, head, 4) != 4 || head[0] != 0xFF) return 0;
        const uint8_t marker = head[1];
        if (marker == 0xFF) {  // fill byte
            ++offset;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            offset += 2;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) return 0;
        const uint32_t length = BigEndian16(head + 2);
        if (length < 2) return 0;
        offset += 2 + length;
        if (marker == 0xDA) return offset < limit ? offset : 0;
    }
    return 0;
}

// Whether bytes read as UTF-8 text (a sequence cut at either end allowed).
bool LooksLikeText(const uint8_t* p, uint32_t n) {
    uint32_t i = 0;
    while (i < n && i < 3 && (p[i] & 0xC0) == 0x80) ++i;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return false;
            ++i;
            continue;
        }
        uint32_t more;
        if ((b & 0xE0) == 0xC0 && b >= 0xC2) more = 1;
        else if ((b & 0xF0) == 0xE0) more = 2;
        else if ((b & 0xF8) == 0xF0 && b <= 0xF4) more = 3;
        else return false;
        for (uint32_t k = 1; k <= more; ++k) {
            if (i + k >= n) return true;  // cut at the end
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

}  // namespace

JpegGapCarver::Look JpegGapCarver::Classify(const uint8_t* p, uint32_t n) {
    if (n == 0) return Look::Other;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return Look::Other;
    // Markers first: a stray one settles most junk at once.
    const uint8_t* const stop = p + n;
    const uint8_t* eoi = nullptr;
    for (const uint8_t* q = p; q + 1 < stop; ++q) {
        q = static_cast<const uint8_t*>(std::memchr(q, 0xFF, size_t(stop - q - 1)));
        if (!q) break;
        const uint8_t next = q[1];
        // Stuffed bytes, fill, restart markers, and the tables and scan
        // headers between the scans of a progressive image.
        if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7) || next == 0xC4 ||
            next == 0xDA || next == 0xDB || next == 0xDD)
            continue;
        if (next != 0xD9) return Look::Other;
        eoi = q;  // what follows is slack
        break;
    }
    // An aligned block of one byte value is padding or fill, the end of a
    // file; entropy data has none.
    const uint32_t data = eoi ? uint32_t(eoi - p) : n;
    for (uint32_t i = 0; i + kUniformBlock <= data; i += kUniformBlock) {
        uint64_t w[kUniformBlock / 8];
        std::memcpy(w, p + i, kUniformBlock);
        const uint64_t pattern = p[i] * 0x0101010101010101ull;
        bool uniform = true;
        for (uint64_t word : w) uniform = uniform && word == pattern;
        if (uniform) return Look::Other;
    }
    if (eoi) return Look::EntropyWithEnd;
    // Compressed data uses nearly every byte value; fills and text do not.
    std::array<bool, 256> seen{};
    uint32_t distinct = 0;
    for (uint32_t i = 0; i < n && distinct < 16; ++i)
        if (!seen[p[i]]) {
            seen[p[i]] = true;
            ++distinct;
        }
    if (distinct < 16) return Look::Other;
    // Text may end in padding.
    uint32_t text_end = n;
    while (text_end > 0 && p[text_end - 1] == 0) --text_end;
    return LooksLikeText(p, text_end) ? Look::Other : Look::Entropy;
}

GapJoin JpegGapCarver::Find(const ScanVolume& volume, uint32_t cluster) {
    GapJoin none;
    const ClusterMap& g = volume.clusters;
    const uint32_t u = g.ClusterBytes();
    if (u == 0 || !g.IsDataCluster(cluster)) return none;
    const uint64_t left = uint64_t(g.ClusterBound()) - cluster;  // clusters from here on
    const uint64_t at = volume.base + g.DataClusterOffset(cluster);
    const uint64_t max_units = std::min<uint64_t>(left, kMaxFileBytes / u + 1);
    const uint64_t entropy = EntropyStart(volume.handle, at, max_units * u);
    if (entropy == 0) return none;
    const uint64_t gap_units = std::max<uint64_t>(1, kMaxGapBytes / u);

    // The looks of the clusters from the first one wholly in the entropy
    // data on, read in large pieces as they are asked for; index = cluster
    // - (cluster + kmin).
    const uint64_t kmin = entropy / u + 1;
    if (kmin >= left) return none;
    constexpr uint8_t kNotRead = 0xFF;
    std::vector<uint8_t> looks;
    std::vector<uint8_t> buffer(size_t(std::max<uint64_t>(u, (256u << 10) / u * u)));
    const uint64_t per_read = buffer.size() / u;
    auto look_at = [&](uint64_t k) -> Look {  // k: relative to cluster
        if (k < kmin || k >= left) return Look::Other;
        const uint64_t i = k - kmin;
        if (i >= looks.size()) looks.resize(size_t(i + 1), kNotRead);
        if (looks[size_t(i)] == kNotRead) {
            const uint64_t from = kmin + i / per_read * per_read;
            const uint64_t units = std::min<uint64_t>(per_read, left - from);
            if (looks.size() < from - kmin + units) looks.resize(size_t(from - kmin + units), kNotRead);
            const int64_t got =
                volume.handle.ReadAt(at + from * u, buffer.data(), size_t(units * u));
            for (uint64_t j = 0; j < units; ++j)
                looks[size_t(from - kmin + j)] = uint8_t(
                    got >= int64_t((j + 1) * u) ? Classify(buffer.data() + j * u, u) : Look::Other);
        }
        return Look(looks[size_t(i)]);
    };

    // Where the first piece ends: the first cluster that cannot be the
    // image's data. An end marker met first means the data runs on in a row.
    uint64_t boundary = 0;
    for (uint64_t k = kmin; k < max_units; ++k) {
        const Look look = look_at(k);
        if (look == Look::Other) {
            boundary = k;
            break;
        }
        if (look == Look::EntropyWithEnd) break;
    }
    if (boundary == 0) return none;

    uint64_t last = std::min<uint64_t>(left - 1, boundary + gap_units);
    // A deleted photo's continuation lies in free clusters: those live files
    // hold are passed over unread.
    const ClusterOwners* owners = volume.owners;
    const bool skip_live = owners && !owners->Live(cluster);
    if (owners) {
        const uint64_t cap = std::min<uint64_t>(left - 1, boundary + kMaxExplainedGapBytes / u);
        uint64_t unexplained = 0;
        uint64_t k = boundary;
        while (k < cap && unexplained < gap_units)
            if (!owners->Explained(uint32_t(cluster + ++k))) ++unexplained;
        last = std::max(last, k);
    }
    // A continuation looks like entropy data for a few kilobytes (or up to
    // its end marker); a stray unit of junk that merely lacks markers does not.
    const uint64_t window = std::max<uint64_t>(1, kContinuationBytes / u);
    auto plausible = [&](uint64_t c) {
        if (c <= boundary || c > last) return false;
        for (uint64_t j = 0; j < window && c + j < left; ++j) {
            const Look look = look_at(c + j);
            if (look == Look::Other) return false;
            // One unit of junk in 250 holds FF D9 before a stray marker; a
            // continuation that short is rarer than that.
            if (look == Look::EntropyWithEnd) return j > 0 || window == 1;
        }
        return true;
    };
    std::vector<uint64_t> candidates;
    auto add = [&](uint64_t c) {
        if (plausible(c) && std::find(candidates.begin(), candidates.end(), c) == candidates.end())
            candidates.push_back(c);
    };
    // Whole photos in the gap are passed over: their own decoder says where
    // they end. 0 when no photo that decodes starts at unit k.
    auto photo_end = [&](uint64_t k) -> uint64_t {
        uint8_t head[3] = {};
        if (volume.handle.ReadAt(at + k * u, head, 3) != 3 || head[0] != 0xFF ||
            head[1] != 0xD8 || head[2] != 0xFF)
            return 0;
        FragmentReader other(&volume.handle, &g, volume.base,
                             {{uint32_t(cluster + k), uint32_t(last - k + 1)}}, (last - k + 1) * u);
        const JpegCheck check = CheckJpeg(other);
        return check.complete ? k + (check.end + u - 1) / u : 0;
    };
    // A continuation starts where something else has ended. Units of junk
    // before it may look like entropy data too, so it may start a little
    // later, most likely at a 4 KiB boundary counted from the file's start.
    // The window is looked at only as far as the candidates found so far fail.
    const uint64_t per_4k = std::max<uint64_t>(1, 4096 / u);
    uint64_t next = boundary;
    auto find_more = [&](size_t wanted) {
        while (next <= last && candidates.size() < wanted) {
            const uint64_t c = next++;
            if (skip_live && owners->Live(uint32_t(cluster + c))) continue;
            if (look_at(c) == Look::Other) {
                if (const uint64_t after = photo_end(c); after > c) next = after;
                continue;
            }
            if (look_at(c - 1) == Look::Entropy) continue;
            add((c + per_4k - 1) / per_4k * per_4k);
            for (uint64_t later = 0; later < 3; ++later) add(c + later);
        }
    };

    // Junk just before the first unit that cannot be image data may look
    // like it: the first piece may end a little earlier, most likely at a
    // 4 KiB boundary of the file.
    std::vector<uint64_t> ends;
    const uint64_t aligned = boundary / per_4k * per_4k;
    for (uint64_t e : {aligned, boundary, boundary - 1, boundary - 2})
        if (e >= kmin && e <= boundary && std::find(ends.begin(), ends.end(), e) == ends.end())
            ends.push_back(e);

    int decodes = 0;
    size_t tried = 0;
    while (decodes < kMaxDecodes) {
        find_more(tried + kBatch);
        if (tried == candidates.size()) break;
        // The likeliest pairs of the batch first: both near the front.
        std::vector<std::pair<size_t, size_t>> pairs;
        for (size_t i = tried; i < candidates.size(); ++i)
            for (size_t j = 0; j < ends.size(); ++j) pairs.emplace_back(i, j);
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
            return a.first + a.second < b.first + b.second;
        });
        tried = candidates.size();
        for (const auto& [i, j] : pairs) {
            if (decodes++ >= kMaxDecodes) return none;
            const uint64_t c = candidates[i], end = ends[j];
            const uint64_t rest = std::min<uint64_t>(left - c, kMaxFileBytes / u + 1);
            FragmentReader joined(&volume.handle, &g, volume.base,
                                  {{cluster, uint32_t(end)}, {uint32_t(cluster + c), uint32_t(rest)}},
                                  kMaxFileBytes);
            const JpegCheck check = CheckJpeg(joined);
            if (!check.complete || check.end <= end * u) continue;
            GapJoin join;
            join.size = check.end;
            join.first = {cluster, uint32_t(end)};
            join.second = {uint32_t(cluster + c), uint32_t((check.end - end * u + u - 1) / u)};
            return join;
        }
    }
    return none;
}

}  // namespace kolvex
