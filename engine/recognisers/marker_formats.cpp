// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/marker_formats.h"

#include <algorithm>
#include <cstring>

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr MarkerFormat kRows[BeginEngPlugin::kRowCount] = {
    {"%PDF-1."sv, false, "%%EOF"sv, false, MarkerMatching::Plain, "pdf", kind::kPdf,
     MarkerTail::PdfUpdates},
    {"<!DOCTYPE html"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", kind::kHtml,
     MarkerTail::LineEnd},
    {"\xEF\xBB\xBF<!DOCTYPE html"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html",
     kind::kHtml, MarkerTail::LineEnd},
    {"<html>"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", kind::kHtml,
     MarkerTail::LineEnd},
    {"<html xmlns:"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", kind::kHtml,
     MarkerTail::LineEnd},
    {"{\\rtf1\\"sv, true, "}"sv, true, MarkerMatching::Nesting, "rtf", kind::kRtf,
     MarkerTail::LineEnd},
    {"<?xml "sv, true, ">"sv, true, MarkerMatching::XmlElements, "xml", kind::kXml,
     MarkerTail::LineEnd},
    // Drawings saved without the XML declaration, as web tools write them.
    {"<svg "sv, false, ">"sv, true, MarkerMatching::XmlElements, "svg", kind::kXml,
     MarkerTail::LineEnd},
    {"\x00\x00\x01\xB3"sv, false, "\x00\x00\x01\xB7"sv, false, MarkerMatching::MpegVideo, "mpg",
     kind::kMpegVideo, MarkerTail::None},
};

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
    if (IsLetter(first)) {
        for (size_t w = 0; w + l <= length; ++w) {
            if (StartsWith(data + w, l, marker, true)) return w;
        }
        return std::string_view::npos;
    }
    // A first byte without case can be looked for directly.
    for (size_t w = 0; w + l <= length;) {
        const void* hit = std::memchr(data + w, first, length - l + 1 - w);
        if (!hit) break;
        w = size_t(static_cast<const uint8_t*>(hit) - data);
        if (StartsWith(data + w, l, marker, true)) return w;
        ++w;
    }
    return std::string_view::npos;
}

// Up to n bytes of the volume at byte `position` through the reader (put
// back), never past the volume's last cluster.
size_t ReadAt(const ClusterContext& context, uint64_t position, uint8_t* out, size_t n) {
    const uint64_t limit = uint64_t(context.cluster_bound) * context.cluster_size;
    if (position >= limit) return 0;
    const uint32_t want = uint32_t(std::min<uint64_t>(n, limit - position));
    VolumeReader& reader = context.reader;
    const uint64_t saved = reader.Tell();
    reader.Seek(int64_t(position), 0);
    uint32_t read = 0;
    reader.Read(out, want, &read, false);
    reader.Seek(int64_t(saved), 0);
    return read;
}

// Up to n bytes of the volume from `offset` bytes after the cluster's first
// byte: from the scan buffer while it lasts, then through the reader.
size_t Peek(const ClusterContext& context, uint64_t here, uint64_t offset, uint8_t* out,
            size_t n) {
    size_t got = 0;
    if (offset < context.bytes.size()) {
        got = size_t(std::min<uint64_t>(n, context.bytes.size() - offset));
        std::memcpy(out, context.bytes.data() + offset, got);
        if (got == n) return got;
    }
    return got + ReadAt(context, here + offset + got, out + got, n - got);
}

size_t LineEndLength(const uint8_t* bytes, size_t n) {
    if (n >= 2 && bytes[0] == '\r' && bytes[1] == '\n') return 2;
    if (n >= 1 && (bytes[0] == '\r' || bytes[0] == '\n')) return 1;
    return 0;
}

// How much of the line end after a PDF's end marker is the file's: a writer
// ends that line as it ended the one before, so a lone CR or LF of the other
// kind is the next bytes on the disk, not the file's. `before` holds the two
// bytes in front of the marker.
size_t PdfLineEndKept(const uint8_t before[2], const uint8_t* after, size_t got) {
    const size_t length = LineEndLength(after, got);
    if (length != 1) return length;
    const bool line_before = before[1] == '\n' || before[1] == '\r';
    if (!line_before) return length;
    const bool crlf_before = before[0] == '\r' && before[1] == '\n';
    return !crlf_before && after[0] == before[1] ? 1 : 0;
}

bool IsPdfSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Whether the bytes after an end marker and its line end go on with the same
// PDF: an incremental update starts with an object ("12 0 obj"), a
// cross-reference section, a trailer or a startxref.
bool PdfGoesOn(const uint8_t* b, size_t n) {
    size_t i = 0;
    while (i < n && IsPdfSpace(b[i])) ++i;
    const auto starts = [&](std::string_view word) {
        return n - i >= word.size() && std::memcmp(b + i, word.data(), word.size()) == 0;
    };
    if (starts("xref"sv) || starts("trailer"sv) || starts("startxref"sv)) return true;
    for (int number = 0; number < 2; ++number) {
        const size_t digits = i;
        while (i < n && IsDigit(b[i])) ++i;
        if (i == digits || i - digits > 10) return false;
        const size_t space = i;
        while (i < n && IsPdfSpace(b[i])) ++i;
        if (i == space) return false;
    }
    return starts("obj"sv);
}

// How far past an end marker a PDF is looked at for an update.
constexpr size_t kPdfLookAhead = 64;

}  // namespace

const MarkerFormat& BeginEngPlugin::Row(size_t i) {
    return kRows[i];
}

BeginEngPlugin::BeginEngPlugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kNone) {}

void BeginEngPlugin::Reset(MarkerState& state) {
    state.begin_position = kNone;
    state.carry.fill(0);
}

size_t BeginEngPlugin::FindRtfEnd(MarkerState& state, const uint8_t* data, size_t a) {
    // "\{", "\}" and "\\" are text; the backslash may end the cluster before.
    for (size_t i = 0; i < a; ++i) {
        const uint8_t c = data[i];
        if (state.escaped) {
            state.escaped = false;
        } else if (c == '\\') {
            state.escaped = true;
        } else if (c == '{') {
            ++state.depth;
        } else if (c == '}') {
            if (--state.depth <= 0) return i + 1;
        }
    }
    return 0;
}

size_t BeginEngPlugin::FindMarker(const MarkerFormat& row, MarkerState& state, const uint8_t* data,
                                  size_t a, size_t from) {
    const std::string_view end = row.end;
    const size_t l = end.size();
    size_t found = 0;
    // A marker split between the previous cluster and this one.
    if (l > 1 && from == 0) {
        std::memcpy(state.carry.data() + l - 1, data, std::min(l, a));
        for (size_t w = 0; w < l && found == 0; ++w) {
            if (StartsWith(state.carry.data() + w, l, end, row.end_ignores_case)) found = w + 1;
        }
    }
    if (found == 0 && from < a) {
        const size_t w = Search(data + from, a - from, end, row.end_ignores_case);
        if (w != std::string_view::npos) found = from + w + l;
    }
    if (l > 1 && a >= l - 1) std::memcpy(state.carry.data(), data + a - (l - 1), l - 1);
    return found;
}

uint64_t BeginEngPlugin::FindEnd(const ClusterContext& context, const MarkerFormat& row,
                                 MarkerState& state, uint64_t here, size_t a) {
    const uint8_t* data = context.bytes.data();
    const uint64_t into = here - state.begin_position;  // the cluster's offset in the file
    if (row.matching == MarkerMatching::MpegVideo) {
        switch (state.video.Scan(data, a, into, context.cluster_size)) {
            case MpegVideoTracker::Outcome::Open: return 0;
            case MpegVideoTracker::Outcome::Ended: return state.video.end();
            case MpegVideoTracker::Outcome::Abandoned: return kAbandon;
        }
        return 0;
    }

    size_t from = 0;
    for (;;) {
        size_t end = 0;
        if (row.matching == MarkerMatching::XmlElements) {
            const size_t at = state.xml.Scan(data, a);
            end = at == std::string_view::npos ? 0 : at + 1;
        } else if (row.matching == MarkerMatching::Nesting) {
            end = FindRtfEnd(state, data, a);
        } else {
            end = FindMarker(row, state, data, a, from);
        }
        if (end == 0) return 0;
        if (row.tail == MarkerTail::None) return into + end;

        uint8_t after[kPdfLookAhead];
        const size_t wanted = row.tail == MarkerTail::PdfUpdates ? sizeof after : 2;
        const size_t got = Peek(context, here, end, after, wanted);
        const size_t line_end = LineEndLength(after, got);
        if (row.tail != MarkerTail::PdfUpdates) return into + end + line_end;
        if (PdfGoesOn(after + line_end, got - line_end)) {
            from = end;
            continue;
        }
        // The marker may have begun in an earlier cluster.
        uint8_t before[2] = {0, 0};
        const size_t marker = row.end.size() + sizeof before;
        if (end >= marker)
            std::memcpy(before, data + end - marker, sizeof before);
        else
            ReadAt(context, here + end - marker, before, sizeof before);
        return into + end + PdfLineEndKept(before, after, got);
    }
}

bool BeginEngPlugin::RecognizeCandidate(const ClusterContext& context,
                                        RecogniseResult& result) {
    // Nothing open and no begin byte at the cluster start: nothing to do.
    if (context.cluster_size == 0 || (open_rows_ == 0 && !kBeginBytes[context.bytes.u8(0)]))
        return true;
    return MatchMarkers(context, result);
}

bool BeginEngPlugin::MatchMarkers(const ClusterContext& context, RecogniseResult& result) {
    const uint8_t* data = context.bytes.data();
    const uint32_t cluster = context.cluster;
    const size_t a = std::min<size_t>(context.bytes.size(), context.cluster_size);
    VolumeReader& reader = context.reader;
    const uint64_t saved = reader.Tell();
    const uint64_t here = reader.SeekCluster(cluster);
    reader.Seek(int64_t(saved), 0);

    for (size_t r = 0; r < kRowCount; ++r) {
        const MarkerFormat& row = kRows[r];
        MarkerState& state = states_[r];
        // A video stream repeats its sequence header: one at a cluster start
        // inside the stream being followed starts nothing new.
        const bool following_video = row.matching == MarkerMatching::MpegVideo &&
                                     state.begin_position != kNone && state.video.inside();
        if (!following_video && a >= row.begin.size() + 3 &&
            StartsWith(data, a, row.begin, row.begin_ignores_case)) {
            state.begin_position = here;
            state.first_cluster = cluster;
            open_rows_ |= 1u << r;
            state.carry.fill(0);
            state.depth = 0;
            state.escaped = false;
            state.xml.Reset();
            state.video.Reset();
        }
        if (state.begin_position == kNone) continue;
        if (here < state.begin_position || here - state.begin_position > kMaxDistance) {
            Reset(state);
            open_rows_ &= ~(1u << r);
            continue;
        }
        const uint32_t first = state.first_cluster;
        const uint64_t size = FindEnd(context, row, state, here, a);
        if (size == 0) continue;
        // XML is named by its root element where that names a format.
        const char* extension =
            row.matching == MarkerMatching::XmlElements && state.xml.RootIs("svg") ? "svg"
                                                                                   : row.extension;
        Reset(state);
        open_rows_ &= ~(1u << r);
        if (size == kAbandon) continue;
        // The stream that ended in the slack before this cluster may be
        // followed by another one starting here.
        if (following_video && StartsWith(data, a, row.begin, false)) {
            state.begin_position = here;
            state.first_cluster = cluster;
            open_rows_ |= 1u << r;
            state.video.Reset();
            (void)state.video.Scan(data, a, 0, context.cluster_size);
        }
        last_kind_ = row.kind;
        result.first_cluster = first;
        return Report(context, result, size, extension, row.kind);
    }
    return true;
}

}  // namespace kolvex
