// Files that begin and end with known markers: PDF, HTML, RTF, XML and MPEG
// video elementary streams. A begin is noted at a cluster start; every later
// cluster is searched for the end, and the file is reported from the cluster
// where it began.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "recognisers/plugin.h"
#include "recognisers/xml_tracker.h"

namespace kolvex {

enum class MarkerMatching {
    Plain,
    Nesting,
    XmlElements
};

struct MarkerFormat {
    std::string_view begin;
    bool begin_ignores_case;
    std::string_view end;
    bool end_ignores_case;
    MarkerMatching matching;
    const char* extension;
    int32_t kind;
};

class BeginEngPlugin final : public Plugin {
public:
    static constexpr size_t kRowCount = 8;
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

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    static constexpr uint64_t kNone = ~uint64_t(0);

    struct MarkerState {
        uint64_t begin_position = kNone;
        uint32_t first_cluster = 0;
        std::array<uint8_t, 2 * kMaxEndMarker - 1> carry{};
        int32_t depth = 0;
        XmlTracker xml;
    };

    // Notes the begins at the cluster start and looks for the ends of the
    // open ones, row by row; the first end found is reported. Kept out of
    // line so that passing over the other clusters stays cheap.
    [[gnu::noinline]] bool MatchMarkers(const ClusterContext& context, RecogniseResult& result);
    // How far into the cluster this row's end marker ends (below the marker's
    // length when it began in the cluster before), or 0 when it is not here.
    size_t FindEnd(const MarkerFormat& row, MarkerState& state, const uint8_t* data, size_t a);
    static void Reset(MarkerState& state);

    std::array<MarkerState, kRowCount> states_{};
    uint32_t open_rows_ = 0;  // bit r: row r has an open begin
    int32_t last_kind_ = kind::kNone;
};

}  // namespace kolvex
