// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed table of file types by signature, used for pre-selection by the
// recognisers and to find the first cluster of a deleted FAT file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace kolvex {

struct SignatureCheck {
    uint16_t offset;
    std::string_view bytes;
};

struct FileTypeEntry {
    std::span<const SignatureCheck> checks;
    std::string_view extensions;  // upper case, separated by blanks
    int32_t kind;
};

class FileTypeTable {
public:
    // Entry i, or null past the end: one for every signature of the
    // formats' table, in its order.
    static const FileTypeEntry* Entry(size_t i);
    // Every check that fits in the available bytes must compare equal.
    static bool Matches(const FileTypeEntry& entry, const uint8_t* data, size_t available);
    // Whether any of the entries (indexes) matches.
    static bool MatchesAny(const std::vector<size_t>& entries, const uint8_t* data, size_t available);
    // Indexes of the entries listing the extension (case-insensitive), in order.
    static const std::vector<size_t>& EntriesForExtension(std::string_view extension);
    static bool EntryHasExtension(size_t i, std::string_view extension);
};

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);
// Whether a list of extensions separated by blanks holds the extension,
// ignoring case.
bool ExtensionListHas(std::string_view list, std::string_view extension);

}  // namespace kolvex
