// SPDX-License-Identifier: GPL-3.0-or-later
// Pre-selection through the file-type table: a recogniser that decodes
// several formats walks the table's entries of its own kind, in table order,
// and runs its parse for each entry that matches the cluster. A first-byte
// filter rejects most clusters with one lookup before the walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recognisers/file_type_table.h"
#include "recognisers/plugin.h"

namespace kolvex {

class PreSelection {
public:
    explicit PreSelection(int32_t kind);

    // False only when no entry of the kind can match these bytes.
    bool MayMatch(const uint8_t* data, uint32_t available) const {
        if (!filter_ready_ || available < longest_check_end_) return true;
        return first_bytes_.contains(data[0]);
    }

    // The first bytes of a cluster (always longer than any signature) that
    // an entry of the kind can match.
    FirstBytes first_bytes() const { return filter_ready_ ? first_bytes_ : FirstBytes::Any(); }

    // Calls parse(entry index) for every entry of the kind that matches, in
    // table order, until one completes (returns true). A parse that throws
    // is abandoned and the walk goes on. Returns whether a parse completed.
    template <typename Parse>
    bool Walk(const uint8_t* data, uint32_t available, Parse&& parse) const {
        if (!MayMatch(data, available)) return false;
        for (size_t i = 0; const FileTypeEntry* entry = FileTypeTable::Entry(i); ++i) {
            if (entry->kind != kind_ || !FileTypeTable::Matches(*entry, data, available)) continue;
            try {
                if (parse(i)) return true;
            } catch (...) {
                // A fault in one parse only rules out that entry.
            }
        }
        return false;
    }

private:
    int32_t kind_;
    bool filter_ready_ = false;
    size_t longest_check_end_ = 0;
    FirstBytes first_bytes_;
};

}  // namespace kolvex
