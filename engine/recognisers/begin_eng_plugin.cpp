/*
 * Recognises files that run from a begin marker at a cluster start to an end marker in that
 * cluster or a later one. A fixed table pairs each begin with an end, a matching style, an
 * extension and a kind. Each row has its own state: the open begin's byte position, a carry of the
 * previous cluster's tail, a nesting depth and an XML tracker. RecognizeCandidate skips clusters
 * that open nothing. MatchMarkers opens rows whose begin starts the cluster, asks FindEnd where
 * each open row ends and reports the first end found.
 */
#include "recognisers/begin_eng_plugin.h"

#include <algorithm>
#include <cstring>

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr MarkerFormat kRows[BeginEngPlugin::kRowCount] = {
    {"%PDF-1."sv, false, "%%EOF"sv, false, MarkerMatching::Plain, "pdf", kind::kPdf},
    {"<!DOCTYPE html"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", kind::kHtml},
    {"\xEF\xBB\xBF<!DOCTYPE html"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html",
     kind::kHtml},
    {"<html>"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", kind::kHtml},
    {"<html xmlns:"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", kind::kHtml},
    {"{\\rtf1\\"sv, true, "}"sv, true, MarkerMatching::Nesting, "rtf", kind::kRtf},
    {"<?xml "sv, true, ">"sv, true, MarkerMatching::XmlElements, "xml", kind::kXml},
    {"\x00\x00\x01\xB3"sv, false, "\x00\x00\x01\xB7"sv, false, MarkerMatching::Plain, "mpg",
     kind::kMpegVideo},
};

// Every end marker must be 1 to kMaxEndMarker bytes long. FindEnd writes up to l bytes at carry
// offset l-1, which needs 2l-1 bytes of carry, and nesting rows read end[0].
static_assert(
    [] {
        for (const MarkerFormat& row : kRows)
            if (row.end.empty() || row.end.size() > BeginEngPlugin::kMaxEndMarker) return false;
        return true;
    }(),
    "every end marker must fit the carry-over buffer");

// First bytes of the begin markers: any other byte at a cluster start opens
// nothing.
constexpr std::array<bool, 256> kBeginBytes = [] {
    std::array<bool, 256> bytes{};
    for (const MarkerFormat& row : kRows) bytes[uint8_t(row.begin[0])] = true;
    return bytes;
}();

uint8_t FoldCase(uint8_t c) {
    return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
}

bool StartsWith(const uint8_t* data, size_t available, std::string_view marker, bool ignore_case) {
    if (available < marker.size()) return false;
    if (!ignore_case) return std::memcmp(data, marker.data(), marker.size()) == 0;
    for (size_t i = 0; i < marker.size(); ++i) {
        if (FoldCase(data[i]) != FoldCase(uint8_t(marker[i]))) return false;
    }
    return true;
}

bool IsLetter(uint8_t c) {
    return FoldCase(c) >= 'a' && FoldCase(c) <= 'z';
}

// First position at or after from where the marker starts inside [0, length),
// or npos.
size_t Search(const uint8_t* data, size_t length, std::string_view marker, bool ignore_case) {
    const size_t l = marker.size();
    if (length < l) return std::string_view::npos;
    if (!ignore_case) {
        const void* hit = memmem(data, length, marker.data(), l);
        return hit ? size_t(static_cast<const uint8_t*>(hit) - data) : std::string_view::npos;
    }
    const uint8_t first = uint8_t(marker[0]);
    // A letter may appear in either case, so memchr on one byte value could miss it. Such markers
    // test every window instead.
    if (IsLetter(first)) {
        for (size_t w = 0; w + l <= length; ++w) {
            if (StartsWith(data + w, l, marker, true)) return w;
        }
        return std::string_view::npos;
    }
    // A first byte without case can be looked for directly.
    for (size_t w = 0; w + l <= length;) {
        // The span stops at length - l so that any hit leaves room for the whole marker. For
        // example, length 10, l 3 and w 0 search bytes 0 to 7.
        const void* hit = std::memchr(data + w, first, length - l + 1 - w);
        if (!hit) break;
        w = size_t(static_cast<const uint8_t*>(hit) - data);
        if (StartsWith(data + w, l, marker, true)) return w;
        ++w;
    }
    return std::string_view::npos;
}

}  // namespace

const MarkerFormat& BeginEngPlugin::Row(size_t i) {
    return kRows[i];
}

BeginEngPlugin::BeginEngPlugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kNone) {}

// Only the begin and the carry are cleared here. MatchMarkers resets depth and the XML tracker
// when a new begin opens.
void BeginEngPlugin::Reset(MarkerState& state) {
    state.begin_position = kNone;
    state.carry.fill(0);
}

size_t BeginEngPlugin::FindEnd(const MarkerFormat& row, MarkerState& state, const uint8_t* data,
                               size_t a) {
    const std::string_view end = row.end;
    const size_t l = end.size();

    if (row.matching == MarkerMatching::XmlElements) {
        const size_t at = state.xml.Scan(data, a);
        // npos from the tracker means the structure has not closed in this cluster. Otherwise the
        // file ends one byte past the position it returns.
        return at == std::string_view::npos ? 0 : at + 1;
    }

    if (row.matching == MarkerMatching::Nesting) {
        // Every begin byte raises the depth, every end byte lowers it; the
        // file ends where it comes back to 0.
        const uint8_t closer = uint8_t(end[0]);
        const uint8_t opener = uint8_t(row.begin[0]);
        const uint8_t* next_close = static_cast<const uint8_t*>(std::memchr(data, closer, a));
        const uint8_t* next_open = static_cast<const uint8_t*>(std::memchr(data, opener, a));
        const uint8_t* const stop = data + a;
        while (next_close || next_open) {
            if (next_close && (!next_open || next_close < next_open)) {
                // Depth persists in the state between clusters, and a close at depth 0 or below
                // also ends the file. For example, "{a{b}c}" with its begin at 0 goes 1, 2, 1, 0
                // and returns 7.
                if (--state.depth <= 0) return size_t(next_close - data) + 1;
                const uint8_t* from = next_close + 1;
                next_close =
                    static_cast<const uint8_t*>(std::memchr(from, closer, size_t(stop - from)));
            } else {
                ++state.depth;
                const uint8_t* from = next_open + 1;
                next_open =
                    static_cast<const uint8_t*>(std::memchr(from, opener, size_t(stop - from)));
            }
        }
        return 0;
    }

    // A marker split between the previous cluster and this one.
    size_t found = 0;
    if (l > 1) {
        // The carry's first l-1 bytes hold the previous cluster's tail, and this cluster's first
        // bytes go behind them, so windows straddling the seam can be tested. found is w+1, the
        // offset in this cluster just past the marker. With l 7 and the marker at carry index 3,
        // it ends 4 bytes in.
        std::memcpy(state.carry.data() + l - 1, data, std::min(l, a));
        for (size_t w = 0; w < l && found == 0; ++w) {
            if (StartsWith(state.carry.data() + w, l, end, row.end_ignores_case)) found = w + 1;
        }
    }
    if (found == 0) {
        const size_t w = Search(data, a, end, row.end_ignores_case);
        if (w != std::string_view::npos) found = w + l;
        if (found != 0) Reset(state);
        // Saves the last l-1 bytes for the next cluster's seam test. A cluster shorter than that
        // leaves the carry as it was.
        if (l > 1 && a >= l - 1) std::memcpy(state.carry.data(), data + a - (l - 1), l - 1);
    } else {
        Reset(state);
    }
    return found;
}

bool BeginEngPlugin::RecognizeCandidate(const ClusterContext& context,
                                        RecogniseResult& result) {
    // Nothing open and no begin byte at the cluster start: nothing to do.
    if (context.cluster_size == 0 || (open_rows_ == 0 && !kBeginBytes[context.data[0]]))
        return true;
    return MatchMarkers(context, result);
}

bool BeginEngPlugin::MatchMarkers(const ClusterContext& context, RecogniseResult& result) {
    const uint8_t* data = context.data;
    const uint32_t cluster = context.cluster;
    const size_t a = std::min(context.available, context.cluster_size);
    VolumeReader& reader = context.reader;
    const uint64_t saved = reader.Tell();
    // The returned value serves as the cluster's byte position. The reader is then put back where
    // it was before this call.
    const uint64_t here = reader.SeekCluster(cluster, false);
    reader.Seek(int64_t(saved), 0);

    for (size_t r = 0; r < kRowCount; ++r) {
        const MarkerFormat& row = kRows[r];
        MarkerState& state = states_[r];
        // A begin needs three bytes past the marker within the cluster. A begin on a row that is
        // already open restarts that row here.
        if (a >= row.begin.size() + 3 && StartsWith(data, a, row.begin, row.begin_ignores_case)) {
            state.begin_position = here;
            state.first_cluster = cluster;
            open_rows_ |= 1u << r;
            if (row.matching == MarkerMatching::Nesting) state.depth = 0;
            if (row.matching == MarkerMatching::XmlElements) state.xml.Reset();
        }
        if (state.begin_position == kNone) continue;
        // A cluster before the begin, or more than kMaxDistance bytes past it, abandons the row.
        if (here < state.begin_position || here - state.begin_position > kMaxDistance) {
            Reset(state);
            open_rows_ &= ~(1u << r);
            continue;
        }
        // Copied before FindEnd, because the Reset it runs on a found plain end clears
        // begin_position.
        const uint64_t begin = state.begin_position;
        const uint32_t first = state.first_cluster;
        const size_t end = FindEnd(row, state, data, a);
        if (end == 0) continue;
        state.begin_position = kNone;
        open_rows_ &= ~(1u << r);
        last_kind_ = row.kind;
        result.first_cluster = first;
        // The length runs from the begin to the end's offset. A begin at 4096 and an end 100 bytes
        // into the cluster at 12288 give 8296. Rows after this one are not examined for this
        // cluster.
        return Report(context, result, here + end - begin, row.extension, row.kind);
    }
    return true;
}

}  // namespace kolvex
