#include "recognisers/begin_eng_plugin.h"

#include <algorithm>
#include <cstring>

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr MarkerFormat kRows[BeginEngPlugin::kRowCount] = {
    {"%PDF-1."sv, false, "%%EOF"sv, false, MarkerMatching::Plain, "pdf", 12},
    {"<!DOCTYPE html"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", 13},
    {"\xEF\xBB\xBF<!DOCTYPE html"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", 13},
    {"<html>"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", 13},
    {"<html xmlns:"sv, true, "</html>"sv, true, MarkerMatching::Plain, "html", 13},
    {"{\\rtf1\\"sv, true, "}"sv, true, MarkerMatching::Nesting, "rtf", 14},
    {"<?xml "sv, true, ">"sv, true, MarkerMatching::XmlElements, "xml", 15},
    {"\x00\x00\x01\xB3"sv, false, "\x00\x00\x01\xB7"sv, false, MarkerMatching::Plain, "mpg", 16},
};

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

}  // namespace

const MarkerFormat& BeginEngPlugin::Row(size_t i) {
    return kRows[i];
}

BeginEngPlugin::BeginEngPlugin(ScanCallback callback, intptr_t user) : Plugin(callback, user) {}

void BeginEngPlugin::Reset(MarkerState& state) {
    state.begin_position = kNone;
    state.carry.fill(0);
}

void BeginEngPlugin::XmlTracker::Reset() {
    *this = XmlTracker();
}

size_t BeginEngPlugin::XmlTracker::Scan(const uint8_t* data, size_t length) {
    static constexpr std::string_view kCData = "[CDATA["sv;
    for (size_t i = 0; i < length;) {
        switch (mode_) {
            case Mode::Text: {
                const void* hit = std::memchr(data + i, '<', length - i);
                if (!hit) return std::string_view::npos;
                i = size_t(static_cast<const uint8_t*>(hit) - data) + 1;
                mode_ = Mode::AfterOpen;
                break;
            }
            case Mode::AfterOpen: {
                const uint8_t c = data[i++];
                previous_ = c;
                quote_ = 0;
                run_ = 0;
                bang_length_ = 0;
                if (c == '?')
                    mode_ = Mode::Instruction;
                else if (c == '!')
                    mode_ = Mode::Bang;
                else if (c == '/')
                    mode_ = Mode::EndTag;
                else if (c == '>')
                    mode_ = Mode::Text;
                else
                    mode_ = Mode::StartTag;
                break;
            }
            case Mode::Bang: {
                // "<!--" opens a comment, "<![CDATA[" a character section, any
                // other "<!" a declaration (which may nest markup of its own).
                const uint8_t c = data[i++];
                const size_t n = bang_length_++;
                const bool comment = n < 2 && c == '-' && (n == 0 || run_ == 2);
                const bool cdata =
                    n < kCData.size() && c == uint8_t(kCData[n]) && (n == 0 || run_ == 7);
                if (comment) {
                    run_ = 2;
                    if (n == 1) {
                        mode_ = Mode::Comment;
                        run_ = 0;
                    }
                } else if (cdata) {
                    run_ = 7;
                    if (n + 1 == kCData.size()) {
                        mode_ = Mode::CData;
                        run_ = 0;
                    }
                } else {
                    // The bytes taken so far were '-' or CDATA letters: only this
                    // one can matter to the declaration.
                    mode_ = Mode::Declaration;
                    run_ = 1;
                    quote_ = 0;
                    if (c == '>')
                        mode_ = Mode::Text;
                    else if (c == '<')
                        ++run_;
                    else if (c == '"' || c == '\'')
                        quote_ = c;
                }
                break;
            }
            case Mode::StartTag: {
                // Jumps from quote to quote and to the closing '>'.
                const uint8_t* p = data + i;
                const size_t n = length - i;
                if (quote_) {
                    const void* closing = std::memchr(p, quote_, n);
                    if (!closing) return std::string_view::npos;
                    i = size_t(static_cast<const uint8_t*>(closing) - data) + 1;
                    previous_ = quote_;
                    quote_ = 0;
                    break;
                }
                const auto* gt = static_cast<const uint8_t*>(std::memchr(p, '>', n));
                const size_t span = gt ? size_t(gt - p) : n;
                const auto* dq = static_cast<const uint8_t*>(std::memchr(p, '"', span));
                const auto* sq = static_cast<const uint8_t*>(std::memchr(p, '\'', span));
                const uint8_t* q = dq && (!sq || dq < sq) ? dq : sq;
                if (q) {
                    quote_ = *q;
                    i = size_t(q - data) + 1;
                    break;
                }
                if (!gt) {
                    previous_ = data[length - 1];
                    return std::string_view::npos;
                }
                const uint8_t before = gt > p ? gt[-1] : previous_;
                i = size_t(gt - data) + 1;
                previous_ = '>';
                mode_ = Mode::Text;
                if (before == '/') {
                    // An empty element: the document ends here when it is the root.
                    if (depth_ <= 0) return i - 1;
                } else {
                    ++depth_;
                }
                break;
            }
            case Mode::EndTag: {
                const void* hit = std::memchr(data + i, '>', length - i);
                if (!hit) return std::string_view::npos;
                const size_t at = size_t(static_cast<const uint8_t*>(hit) - data);
                i = at + 1;
                mode_ = Mode::Text;
                if (--depth_ <= 0) return at;
                break;
            }
            case Mode::Instruction:
            case Mode::Comment:
            case Mode::CData: {
                // Ends at a '>' right after "?", "--" or "]]" (which may have
                // begun in the cluster before).
                const uint8_t closer = mode_ == Mode::Instruction ? '?'
                                       : mode_ == Mode::Comment   ? '-'
                                                                  : ']';
                const uint32_t needed = mode_ == Mode::Instruction ? 1 : 2;
                const uint8_t* p = data + i;
                const auto* gt = static_cast<const uint8_t*>(std::memchr(p, '>', length - i));
                const uint8_t* stop = gt ? gt : data + length;
                uint32_t trailing = 0;
                const uint8_t* back = stop;
                while (back > p && back[-1] == closer && trailing < 2) {
                    --back;
                    ++trailing;
                }
                if (back == p) trailing = std::min<uint32_t>(trailing + run_, 2);
                if (!gt) {
                    run_ = trailing;
                    return std::string_view::npos;
                }
                i = size_t(gt - data) + 1;
                if (trailing >= needed) mode_ = Mode::Text;
                run_ = 0;
                break;
            }
            case Mode::Declaration: {
                const uint8_t c = data[i++];
                if (quote_) {
                    if (c == quote_) quote_ = 0;
                } else if (c == '"' || c == '\'') {
                    quote_ = c;
                } else if (c == '<') {
                    ++run_;
                } else if (c == '>' && --run_ == 0) {
                    mode_ = Mode::Text;
                }
                break;
            }
        }
    }
    return std::string_view::npos;
}

size_t BeginEngPlugin::FindEnd(const MarkerFormat& row, MarkerState& state, const uint8_t* data,
                               size_t a) {
    const std::string_view end = row.end;
    const size_t l = end.size();

    if (row.matching == MarkerMatching::XmlElements) {
        const size_t at = state.xml.Scan(data, a);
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
        std::memcpy(state.carry.data() + l - 1, data, std::min(l, a));
        for (size_t w = 0; w < l && found == 0; ++w) {
            if (StartsWith(state.carry.data() + w, l, end, row.end_ignores_case)) found = w + 1;
        }
    }
    if (found == 0) {
        const size_t w = Search(data, a, end, row.end_ignores_case);
        if (w != std::string_view::npos) found = w + l;
        if (found != 0) Reset(state);
        if (l > 1 && a >= l - 1) std::memcpy(state.carry.data(), data + a - (l - 1), l - 1);
    } else {
        Reset(state);
    }
    return found;
}

bool BeginEngPlugin::Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                               uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                               int32_t found_count, uint64_t& size, const char*& extension,
                               uint32_t& first_cluster) {
    // Nothing open and no begin byte at the cluster start: nothing to do.
    if (cluster_size == 0 || available == 0 || (open_rows_ == 0 && !kBeginBytes[data[0]])) {
        size = 0;
        return true;
    }
    return RecognizeCandidate(data, available, reader, cluster, cluster_bound, cluster_size,
                              found_count, size, extension, first_cluster);
}

bool BeginEngPlugin::RecognizeCandidate(const uint8_t* data, uint32_t available,
                                        VolumeReader& reader, uint32_t cluster,
                                        uint32_t cluster_bound, uint32_t cluster_size,
                                        int32_t found_count, uint64_t& size, const char*& extension,
                                        uint32_t& first_cluster) {
    size = 0;
    const size_t a = std::min(available, cluster_size);
    if (a == 0) return true;

    // Nothing open and no begin byte at the cluster start: nothing to do.
    const uint8_t c0 = data[0];
    if (open_rows_ == 0 && c0 != '%' && c0 != '<' && c0 != 0xEF && c0 != '{' && c0 != 0x00)
        return true;

    const uint64_t saved = reader.Tell();
    const uint64_t here = reader.SeekCluster(cluster, false);
    reader.Seek(int64_t(saved), 0);

    for (size_t r = 0; r < kRowCount; ++r) {
        const MarkerFormat& row = kRows[r];
        MarkerState& state = states_[r];
        if (a >= row.begin.size() + 3 && StartsWith(data, a, row.begin, row.begin_ignores_case)) {
            state.begin_position = here;
            state.first_cluster = cluster;
            open_rows_ |= 1u << r;
            if (row.matching == MarkerMatching::Nesting) state.depth = 0;
            if (row.matching == MarkerMatching::XmlElements) state.xml.Reset();
        }
        if (state.begin_position == kNone) continue;
        if (here < state.begin_position || here - state.begin_position > kMaxDistance) {
            Reset(state);
            open_rows_ &= ~(1u << r);
            continue;
        }
        const uint64_t begin = state.begin_position;
        const uint32_t first = state.first_cluster;
        const size_t end = FindEnd(row, state, data, a);
        if (end == 0) continue;
        state.begin_position = kNone;
        open_rows_ &= ~(1u << r);
        last_kind_ = row.kind;
        size = here + end - begin;
        extension = row.extension;
        first_cluster = first;
        return Report(nullptr, extension, row.kind, size, found_count, first, cluster_bound);
    }
    return true;
}

}  // namespace kolvex
