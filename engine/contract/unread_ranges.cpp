// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/unread_ranges.h"

#include <algorithm>

namespace kolvex {

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Sorts and merges [begin, end) ranges that overlap or touch.
void Merge(Ranges& ranges) {
    std::sort(ranges.begin(), ranges.end());
    size_t kept = 0;
    for (const auto& range : ranges) {
        if (kept > 0 && range.first <= ranges[kept - 1].second)
            ranges[kept - 1].second = std::max(ranges[kept - 1].second, range.second);
        else
            ranges[kept++] = range;
    }
    ranges.resize(kept);
}

// Joins neighbours pairwise until at most bound are left: a gap between two
// holes then counts as unread too, which can only make a file look worse,
// never whole when it is not.
void Bound(Ranges& ranges, size_t bound) {
    while (ranges.size() > bound) {
        size_t kept = 0;
        for (size_t i = 0; i < ranges.size(); i += 2) {
            const uint64_t end = i + 1 < ranges.size() ? ranges[i + 1].second : ranges[i].second;
            ranges[kept++] = {ranges[i].first, end};
        }
        ranges.resize(kept);
    }
}

}  // namespace

bool UnreadRanges::Set(const uint64_t* pairs, uint32_t count) {
    Ranges ranges;
    // Merged as they come, so a caller's billions of pairs cost no more
    // memory than the bound.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = pairs[2 * size_t(i)];
        const uint64_t length = pairs[2 * size_t(i) + 1];
        if (length > UINT64_MAX - offset) return false;
        if (length == 0) continue;
        ranges.emplace_back(offset, offset + length);
        if (ranges.size() >= 2 * kMaxRanges) {
            Merge(ranges);
            Bound(ranges, kMaxRanges);
        }
    }
    Merge(ranges);
    Bound(ranges, kMaxRanges);
    ranges.shrink_to_fit();
    ranges_ = std::move(ranges);
    marks_.clear();
    marks_.shrink_to_fit();
    return true;
}

bool UnreadRanges::Touches(const Ranges& reads) const {
    for (const auto& [offset, length] : reads) {
        if (length == 0) continue;
        const uint64_t end = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
        // The first hole ending after the read starts.
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), offset,
                                   [](uint64_t value, const auto& range) { return value < range.second; });
        if (it != ranges_.end() && it->first < end) return true;
    }
    return false;
}

UnreadRanges::Mark UnreadRanges::Cached(uint32_t index) const {
    return index < marks_.size() ? marks_[index] : Mark::Unknown;
}

void UnreadRanges::Remember(uint32_t index, Mark mark, size_t file_count) {
    if (index >= file_count) return;
    if (marks_.size() < file_count) marks_.resize(file_count, Mark::Unknown);
    marks_[index] = mark;
}

}  // namespace kolvex
