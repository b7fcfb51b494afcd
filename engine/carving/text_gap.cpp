// SPDX-License-Identifier: GPL-3.0-or-later
#include "carving/text_gap.h"

#include <algorithm>
#include <array>
#include <vector>

#include "io/fragment_reader.h"

namespace kolvex {
namespace {

// Control bytes other than tab, line ends and form feed: none in text, and
// about one byte in nine of random data.
constexpr std::array<bool, 256> kControl = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[size_t(c)] = c != '\t' && c != '\n' && c != '\r' && c != '\f';
    return table;
}();

enum class Unit { Text, Data, Unsure };

// A unit with a stray control byte or two is neither: text with a vertical
// tab in it must not be taken for the hole.
Unit Classify(const uint8_t* p, uint64_t n) {
    uint64_t controls = 0;
    for (uint64_t i = 0; i < n; ++i) controls += kControl[p[i]];
    if (controls == 0) return Unit::Text;
    return controls * 64 >= n ? Unit::Data : Unit::Unsure;
}

}  // namespace

GapJoin TextGapCarver::FindIn(const uint8_t* bytes, uint64_t size, uint32_t u) {
    GapJoin none;
    if (u == 0 || size <= u) return none;
    const uint64_t units = (size + u - 1) / u;
    // The one run of units that are no text; the first and last units are
    // the document's own.
    uint64_t start = 0, count = 0;
    for (uint64_t k = 0; k < units; ++k) {
        const uint64_t at = k * u;
        const Unit unit = Classify(bytes + at, std::min<uint64_t>(u, size - at));
        if (unit == Unit::Text) continue;
        if (unit == Unit::Unsure || (count != 0 && start + count != k)) return none;
        if (count == 0) start = k;
        ++count;
    }
    if (count == 0 || start == 0 || start + count >= units || count * u > kMaxGapBytes) return none;
    const uint64_t joined = size - count * u;
    GapJoin join;
    join.size = joined;
    join.first = {0, uint32_t(start)};
    join.second = {uint32_t(start + count), uint32_t(units - start - count)};
    return join;
}

GapJoin TextGapCarver::Find(const ScanVolume& volume, uint32_t cluster, uint64_t size) {
    GapJoin none;
    const ClusterMap& g = volume.clusters;
    const uint32_t u = g.ClusterBytes();
    if (u == 0 || !g.IsDataCluster(cluster) || size > kMaxFileBytes || size <= u) return none;
    const uint64_t units = (size + u - 1) / u;
    if (units > uint64_t(g.ClusterBound()) - cluster) return none;
    FragmentReader reader(&volume.handle, &g, volume.base, {{cluster, uint32_t(units)}}, size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (reader.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return none;
    return FromCluster(FindIn(bytes.data(), size, u), cluster);
}

}  // namespace kolvex
