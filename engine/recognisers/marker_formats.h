// SPDX-License-Identifier: GPL-3.0-or-later
// Files that begin and end with known markers: PDF, HTML, RTF, XML and MPEG
// video elementary streams. A begin is noted at a cluster start; every later
// cluster is searched for the end, and the file is reported from the cluster
// where it began. What may follow an end (a line end, a PDF's incremental
// update) is looked at a few bytes past it, through the reader when the scan
// buffer ends there.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "recognisers/mpeg_video_tracker.h"
#include "recognisers/plugin.h"
#include "recognisers/xml_tracker.h"

namespace kolvex {

enum class MarkerMatching {
    Plain,
    Nesting,      // RTF groups; escaped braces are text
    XmlElements,
    MpegVideo     // start codes, with or without the end code
};

// What a file keeps after its end marker.
enum class MarkerTail {
    None,
    LineEnd,     // CR, LF or CRLF
    PdfUpdates   // the line end, and any incremental update that follows
};

struct MarkerFormat {
    std::string_view begin;
    bool begin_ignores_case;
    std::string_view end;
    bool end_ignores_case;
    MarkerMatching matching;
    const char* extension;
    int32_t kind;
    MarkerTail tail;
};

class BeginEngPlugin final : public Plugin {
public:
    static constexpr size_t kRowCount = 9;
    // The longest end marker; the carry-over buffer holds one less than two
    // of them, so a marker split at a cluster seam is still seen.
    static constexpr size_t kMaxEndMarker = 7;
    // An open begin is given up once the scan is this far past it.
    static constexpr uint64_t kMaxDistance = 209715200;

    // Asked about every cluster: an open begin looks for its end anywhere.
    BeginEngPlugin(ScanCallback callback, intptr_t user);

    // The kind of the format whose file was completed last (0 before any).
    int32_t GetKind() const override { return last_kind_; }

    static const MarkerFormat& Row(size_t i);

    // Whether a file whose end is still to come began at the cluster or
    // after it.
    bool HasOpenBeginSince(uint32_t cluster) const {
        for (size_t r = 0; r < kRowCount; ++r)
            if ((open_rows_ >> r & 1) && states_[r].first_cluster >= cluster) return true;
        return false;
    }

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    static constexpr uint64_t kNone = ~uint64_t(0);
    static constexpr uint64_t kAbandon = ~uint64_t(0);

    struct MarkerState {
        uint64_t begin_position = kNone;
        uint32_t first_cluster = 0;
        std::array<uint8_t, 2 * kMaxEndMarker - 1> carry{};
        int32_t depth = 0;
        bool escaped = false;  // RTF: the byte before was an unpaired backslash
        XmlTracker xml;
        MpegVideoTracker video;
    };

    // Notes the begins at the cluster start and looks for the ends of the
    // open ones, row by row; the first end found is reported. Kept out of
    // line so that passing over the other clusters stays cheap.
    [[gnu::noinline]] bool MatchMarkers(const ClusterContext& context, RecogniseResult& result);
    // The length of the file this row has open when it ends in this cluster
    // (tail included), 0 when it goes on, kAbandon when it was no file.
    uint64_t FindEnd(const ClusterContext& context, const MarkerFormat& row, MarkerState& state,
                     uint64_t here, size_t a);
    // How far into the cluster the end marker ends, searching from `from`
    // (below the marker's length when it began in the cluster before), or 0.
    size_t FindMarker(const MarkerFormat& row, MarkerState& state, const uint8_t* data, size_t a,
                      size_t from);
    static size_t FindRtfEnd(MarkerState& state, const uint8_t* data, size_t a);
    static void Reset(MarkerState& state);

    std::array<MarkerState, kRowCount> states_{};
    uint32_t open_rows_ = 0;  // bit r: row r has an open begin
    int32_t last_kind_ = kind::kNone;
};

}  // namespace kolvex
