// SPDX-License-Identifier: GPL-3.0-or-later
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

namespace {

// The search for one broken JPEG's continuation, step by step: where its
// first piece ends, which clusters after it may continue it, and which
// join of the two decodes to the end.
class JpegGapSearch {
public:
    using Look = JpegGapCarver::Look;

    JpegGapSearch(const ScanVolume& volume, uint32_t cluster, JpegGapMemo& memo)
        : volume_(volume), clusters_(volume.clusters), cluster_(cluster), memo_(memo),
          buffer_(memo.buffer()) {}

    GapJoin Run() {
        if (!FindEntropy() || !FindBoundary()) return {};
        SetSearchEnd();
        ChooseEnds();
        return TryJoins();
    }

private:
    // The first cluster wholly in the entropy-coded data; false when the
    // image has none on the volume.
    bool FindEntropy() {
        u_ = clusters_.ClusterBytes();
        if (u_ == 0 || !clusters_.IsDataCluster(cluster_)) return false;
        left_ = uint64_t(clusters_.ClusterBound()) - cluster_;
        at_ = volume_.base + clusters_.DataClusterOffset(cluster_);
        max_units_ = std::min<uint64_t>(left_, JpegGapCarver::kMaxFileBytes / u_ + 1);
        const uint64_t entropy = EntropyStart(volume_.handle, at_, max_units_ * u_);
        if (entropy == 0) return false;
        gap_units_ = std::max<uint64_t>(1, JpegGapCarver::kMaxGapBytes / u_);
        kmin_ = entropy / u_ + 1;
        if (kmin_ >= left_) return false;
        const size_t buffer = size_t(std::max<uint64_t>(u_, (256u << 10) / u_ * u_));
        if (buffer_.size() != buffer) buffer_.resize(buffer);
        per_read_ = buffer_.size() / u_;
        return true;
    }

    // The look of cluster k (counted from the image's first), read in large
    // pieces, aligned on the volume's clusters so that every search shares them.
    Look LookAt(uint64_t k) {
        if (k < kmin_ || k >= left_) return Look::Other;
        const uint32_t c = uint32_t(cluster_ + k);
        if (const uint8_t look = memo_.Look(c); look != JpegGapMemo::kNotRead) return Look(look);
        const uint32_t from = std::max<uint32_t>(2, uint32_t(c / per_read_ * per_read_));
        const uint32_t bound = clusters_.ClusterBound();
        const uint32_t units = uint32_t(std::min<uint64_t>(per_read_, bound - from));
        const int64_t got = volume_.handle.ReadAt(volume_.base + clusters_.DataClusterOffset(from),
                                                  buffer_.data(), size_t(uint64_t(units) * u_));
        for (uint32_t j = 0; j < units; ++j)
            memo_.SetLook(from + j, uint8_t(got >= int64_t(uint64_t(j + 1) * u_)
                                                ? JpegGapCarver::Classify(buffer_.data() + uint64_t(j) * u_, u_)
                                                : Look::Other));
        return Look(memo_.Look(c));
    }

    // Where the first piece ends: the first cluster that cannot be the
    // image's data. An end marker met first means the data runs on in a row.
    bool FindBoundary() {
        for (uint64_t k = kmin_; k < max_units_; ++k) {
            const Look look = LookAt(k);
            if (look == Look::Other) {
                boundary_ = k;
                break;
            }
            if (look == Look::EntropyWithEnd) break;
        }
        return boundary_ != 0;
    }

    // How far on a continuation is looked for. A deleted photo's
    // continuation lies in free clusters: those live files hold are passed
    // over unread, and clusters other files explain do not count.
    void SetSearchEnd() {
        last_ = std::min<uint64_t>(left_ - 1, boundary_ + gap_units_);
        const ClusterOwners* owners = volume_.owners;
        skip_live_ = owners && !owners->Live(cluster_);
        if (owners) {
            const uint64_t cap =
                std::min<uint64_t>(left_ - 1, boundary_ + JpegGapCarver::kMaxExplainedGapBytes / u_);
            uint64_t unexplained = 0;
            uint64_t k = boundary_;
            while (k < cap && unexplained < gap_units_)
                if (!owners->Explained(uint32_t(cluster_ + ++k))) ++unexplained;
            last_ = std::max(last_, k);
        }
        window_ = std::max<uint64_t>(1, JpegGapCarver::kContinuationBytes / u_);
        per_4k_ = std::max<uint64_t>(1, 4096 / u_);
        next_ = boundary_;
    }

    // A continuation looks like entropy data for a few kilobytes (or up to
    // its end marker); a stray unit of junk that merely lacks markers does not.
    bool Plausible(uint64_t c) {
        if (c <= boundary_ || c > last_) return false;
        for (uint64_t j = 0; j < window_ && c + j < left_; ++j) {
            const Look look = LookAt(c + j);
            if (look == Look::Other) return false;
            // One unit of junk in 250 holds FF D9 before a stray marker; a
            // continuation that short is rarer than that.
            if (look == Look::EntropyWithEnd) return j > 0 || window_ == 1;
        }
        return true;
    }

    void AddCandidate(uint64_t c) {
        if (Plausible(c) && std::find(candidates_.begin(), candidates_.end(), c) == candidates_.end())
            candidates_.push_back(c);
    }

    // Whole photos in the gap are passed over: their own decoder says where
    // they end. 0 when no photo that decodes starts at unit k.
    uint64_t PhotoEnd(uint64_t k) {
        uint8_t head[3] = {};
        if (volume_.handle.ReadAt(at_ + k * u_, head, 3) != 3 || head[0] != 0xFF ||
            head[1] != 0xD8 || head[2] != 0xFF)
            return 0;
        // As far as any search would follow it, so that the answer is the
        // same for every search that asks.
        const uint64_t units = std::min<uint64_t>(left_ - k, JpegGapCarver::kMaxFileBytes / u_ + 1);
        const uint64_t limit = std::min(units * u_, Allowance());
        if (limit == 0) return 0;
        FragmentReader other(&volume_.handle, &clusters_, volume_.base,
                             {{uint32_t(cluster_ + k), uint32_t(units)}}, limit);
        const JpegCheck check = CheckJpeg(other);
        memo_.Decoded(std::min(check.end, limit));
        return check.complete ? k + (check.end + u_ - 1) / u_ : 0;
    }

    // The first unit from k on that may continue the image: units that
    // cannot (junk, whole photos) are passed over as the memo says, and what
    // is learnt on the way is kept for every later search.
    uint64_t Pass(uint64_t k) {
        path_.clear();
        while (k < left_) {
            const uint32_t c = uint32_t(cluster_ + k);
            uint32_t to = memo_.PassTo(c);
            if (to == 0) {
                if (LookAt(k) != Look::Other) break;
                const uint64_t after = PhotoEnd(k);
                to = uint32_t(cluster_ + (after > k ? after : k + 1));
                memo_.SetPassTo(c, to);
            }
            path_.push_back(c);
            if (to <= c) break;  // never: a pass goes forward
            k = to - cluster_;
        }
        for (const uint32_t c : path_) memo_.SetPassTo(c, uint32_t(cluster_ + k));
        return k;
    }

    // A continuation starts where something else has ended. Units of junk
    // before it may look like entropy data too, so it may start a little
    // later, most likely at a 4 KiB boundary counted from the file's start.
    // The window is looked at only as far as the candidates found so far fail.
    void FindMoreCandidates(size_t wanted) {
        while (next_ <= last_ && candidates_.size() < wanted) {
            const uint64_t c = Pass(next_);
            next_ = c + 1;
            if (c > last_) break;
            if (skip_live_ && volume_.owners->Live(uint32_t(cluster_ + c))) continue;
            if (LookAt(c - 1) == Look::Entropy) continue;
            AddCandidate((c + per_4k_ - 1) / per_4k_ * per_4k_);
            for (uint64_t later = 0; later < 3; ++later) AddCandidate(c + later);
        }
    }

    // Junk just before the first unit that cannot be image data may look
    // like it: the first piece may end a little earlier, most likely at a
    // 4 KiB boundary of the file.
    void ChooseEnds() {
        const uint64_t aligned = boundary_ / per_4k_ * per_4k_;
        for (uint64_t e : {aligned, boundary_, boundary_ - 1, boundary_ - 2})
            if (e >= kmin_ && e <= boundary_ && std::find(ends_.begin(), ends_.end(), e) == ends_.end())
                ends_.push_back(e);
    }

    // The joins of first-piece ends and continuations, a batch of
    // continuations at a time, until one decodes to its end.
    GapJoin TryJoins() {
        int decodes = 0;
        size_t tried = 0;
        while (decodes < JpegGapCarver::kMaxDecodes) {
            FindMoreCandidates(tried + kBatch);
            if (tried == candidates_.size()) break;
            // The likeliest pairs of the batch first: both near the front.
            std::vector<std::pair<size_t, size_t>> pairs;
            for (size_t i = tried; i < candidates_.size(); ++i)
                for (size_t j = 0; j < ends_.size(); ++j) pairs.emplace_back(i, j);
            std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
                return a.first + a.second < b.first + b.second;
            });
            tried = candidates_.size();
            for (const auto& [i, j] : pairs) {
                if (decodes++ >= JpegGapCarver::kMaxDecodes) return {};
                if (const GapJoin join = Decode(ends_[j], candidates_[i]); join.size != 0) return join;
            }
        }
        return {};
    }

    uint64_t Allowance() const { return memo_.DecodeAllowance(uint64_t(cluster_ - 2) * u_); }

    // The first piece cut after end units, continued at unit c: the join
    // when it decodes past the cut to the image's end.
    GapJoin Decode(uint64_t end, uint64_t c) {
        const uint64_t rest = std::min<uint64_t>(left_ - c, JpegGapCarver::kMaxFileBytes / u_ + 1);
        const uint64_t limit = std::min(JpegGapCarver::kMaxFileBytes, Allowance());
        if (limit <= end * u_) return {};
        FragmentReader joined(&volume_.handle, &clusters_, volume_.base,
                              {{cluster_, uint32_t(end)}, {uint32_t(cluster_ + c), uint32_t(rest)}},
                              limit);
        const JpegCheck check = CheckJpeg(joined);
        memo_.Decoded(std::min(check.end, limit));
        if (!check.complete || check.end <= end * u_) return {};
        GapJoin join;
        join.size = check.end;
        join.first = {cluster_, uint32_t(end)};
        join.second = {uint32_t(cluster_ + c), uint32_t((check.end - end * u_ + u_ - 1) / u_)};
        return join;
    }

    const ScanVolume& volume_;
    const ClusterMap& clusters_;
    const uint32_t cluster_;
    JpegGapMemo& memo_;
    std::vector<uint8_t>& buffer_;
    std::vector<uint32_t> path_;
    uint32_t u_ = 0;            // bytes of a cluster
    uint64_t left_ = 0;         // clusters from the image's first on
    uint64_t at_ = 0;           // where the image starts in the handle
    uint64_t max_units_ = 0;    // clusters a first piece may have
    uint64_t gap_units_ = 0;    // clusters a gap may have, unexplained
    uint64_t kmin_ = 0;         // first cluster wholly in the entropy data
    uint64_t per_read_ = 0;
    uint64_t boundary_ = 0;     // first cluster that cannot be the image's data
    uint64_t last_ = 0;         // last cluster a continuation may start at
    bool skip_live_ = false;
    uint64_t window_ = 1;       // clusters a continuation must look like data
    uint64_t per_4k_ = 1;
    uint64_t next_ = 0;         // where the candidate search goes on
    std::vector<uint64_t> candidates_;
    std::vector<uint64_t> ends_;
};

}  // namespace

GapJoin JpegGapCarver::Find(const ScanVolume& volume, uint32_t cluster, JpegGapMemo& memo) {
    memo.Forget(cluster);
    return JpegGapSearch(volume, cluster, memo).Run();
}

void JpegGapMemo::Forget(uint32_t cluster) {
    if (cluster <= base_) return;
    const size_t gone = std::min<size_t>(cluster - base_, looks_.size());
    // Dropped in large steps, so that the copying stays in proportion.
    if (gone < looks_.size() && gone < (64u << 10)) return;
    looks_.erase(looks_.begin(), looks_.begin() + ptrdiff_t(gone));
    passes_.erase(passes_.begin(), passes_.begin() + ptrdiff_t(gone));
    base_ = looks_.empty() ? cluster : base_ + uint32_t(gone);
}

void JpegGapMemo::Grow(uint32_t cluster) {
    if (looks_.empty()) base_ = cluster;
    if (cluster < base_) {  // not met in a scan that only goes forward
        looks_.insert(looks_.begin(), base_ - cluster, kNotRead);
        passes_.insert(passes_.begin(), base_ - cluster, 0);
        base_ = cluster;
    }
    if (cluster - base_ >= looks_.size()) {
        looks_.resize(size_t(cluster - base_) + 1, kNotRead);
        passes_.resize(size_t(cluster - base_) + 1, 0);
    }
}

}  // namespace kolvex
