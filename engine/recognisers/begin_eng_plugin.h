// Files that begin and end with known markers: PDF, HTML, RTF, XML and MPEG
// video elementary streams. A begin is noted at a cluster start; every later
// cluster is searched for the end, and the file is reported from the cluster
// where it began.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "recognisers/plugin.h"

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

class BeginEngPlugin : public Plugin {
public:
    static constexpr size_t kRowCount = 8;
    static constexpr size_t kMaxEndMarker = 7;
    // An open begin is given up once the scan is this far past it.
    static constexpr uint64_t kMaxDistance = 209715200;

    BeginEngPlugin(ScanCallback callback, intptr_t user);

    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    // The kind of the format whose file was completed last (0 before any).
    int32_t GetKind() const override { return last_kind_; }

    static const MarkerFormat& Row(size_t i);

private:
    // The walk, for a cluster that starts like a file of this format; kept
    // out of line so that rejecting the other clusters stays cheap.
    [[gnu::noinline]] bool RecognizeCandidate(const uint8_t* data, uint32_t available,
                                              VolumeReader& reader, uint32_t cluster,
                                              uint32_t cluster_bound, uint32_t cluster_size,
                                              int32_t found_count, uint64_t& size,
                                              const char*& extension, uint32_t& first_cluster);
    static constexpr uint64_t kNone = ~uint64_t(0);

    // Follows XML markup across clusters until the root element closes.
    class XmlTracker {
    public:
        void Reset();
        // Index of the '>' that closes the root element, or npos.
        size_t Scan(const uint8_t* data, size_t length);

    private:
        enum class Mode : uint8_t {
            Text,
            AfterOpen,
            Bang,
            StartTag,
            EndTag,
            Instruction,
            Comment,
            CData,
            Declaration
        };
        Mode mode_ = Mode::Text;
        int32_t depth_ = 0;
        uint8_t quote_ = 0;
        uint8_t previous_ = 0;
        uint32_t run_ = 0;  // dashes, brackets or declaration depth, by mode
        uint32_t bang_length_ = 0;
    };

    struct MarkerState {
        uint64_t begin_position = kNone;
        uint32_t first_cluster = 0;
        std::array<uint8_t, 2 * kMaxEndMarker - 1> carry{};
        int32_t depth = 0;
        XmlTracker xml;
    };

    // How far into the cluster this row's end marker ends (below the marker's
    // length when it began in the cluster before), or 0 when it is not here.
    size_t FindEnd(const MarkerFormat& row, MarkerState& state, const uint8_t* data, size_t a);
    static void Reset(MarkerState& state);

    std::array<MarkerState, kRowCount> states_{};
    uint32_t open_rows_ = 0;  // bit r: row r has an open begin
    int32_t last_kind_ = 0;
};

}  // namespace kolvex
