// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes of an opened image that were never read from the medium it
// copies (a rescue map's holes), and per found file whether its bytes come
// from them. Held by every handle, so the rule is the same for every file
// system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kolvex {

class UnreadRanges {
public:
    // More distinct ranges than this are joined with their neighbours.
    static constexpr size_t kMaxRanges = size_t(1) << 20;

    // count (offset, length) pairs; false (nothing changed) when a pair's
    // end passes 2^64. Replaces what was set, and forgets every file's mark.
    bool Set(const uint64_t* pairs, uint32_t count);
    bool empty() const { return ranges_.empty(); }
    size_t size() const { return ranges_.size(); }
    // Whether any byte of the (offset, length) reads lies in a range.
    bool Touches(const std::vector<std::pair<uint64_t, uint64_t>>& reads) const;

    enum class Mark : uint8_t { Unknown, Clean, Touches, Unreadable };
    Mark Cached(uint32_t index) const;
    // Remembered for indexes below file_count (the handle's file count).
    void Remember(uint32_t index, Mark mark, size_t file_count);

private:
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;  // sorted, disjoint [begin, end)
    std::vector<Mark> marks_;
};

}  // namespace kolvex
