// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/file_type_table.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "recognisers/format_registry.h"

namespace kolvex {
namespace {

// One row for every signature of the formats' table.
const std::vector<FileTypeEntry>& Rows() {
    // Built once on the first call. Row indexes follow the order of Formats() and of each entry's
    // signatures, so an index stays the same for the whole run.
    static const std::vector<FileTypeEntry> rows = [] {
        std::vector<FileTypeEntry> out;
        for (const FormatEntry& format : Formats()) {
            for (const Signature& signature : format.signatures) {
                if (signature.empty()) continue;
                // Example: tar's signature is ustar at 257 followed by an empty check, so n is 1
                // and the row holds one check.
                size_t n = 0;
                while (n < signature.checks.size() && !signature.checks[n].bytes.empty()) ++n;
                // The span points into the signature stored in the static table, so it stays
                // valid.
                out.push_back({std::span(signature.checks.data(), n), format.extensions, format.kind});
            }
        }
        return out;
    }();
    return rows;
}

// Only a to z change; every other byte is copied as it is.
std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    return out;
}

// The rows of every listed extension, upper case: a listing asks once per
// file, and walking the whole table each time cost more than reading the
// file's record.
const std::unordered_map<std::string, std::vector<size_t>>& RowsByExtension() {
    // Maps each upper-case extension to its rows in ascending order. Example: JPEG's single
    // signature is row 0, so TIF maps to TIFF's two rows, 1 and 2.
    static const std::unordered_map<std::string, std::vector<size_t>> index = [] {
        std::unordered_map<std::string, std::vector<size_t>> out;
        const std::vector<FileTypeEntry>& rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string_view list = rows[i].extensions;
            while (!list.empty()) {
                const size_t blank = list.find(' ');
                const std::string_view one = list.substr(0, blank);
                // Empty pieces, from doubled blanks, are skipped.
                if (!one.empty()) {
                    std::vector<size_t>& entries = out[UpperAscii(one)];
                    // Rows are visited in rising order, so checking the last index is enough to
                    // keep a row from being listed twice under one extension.
                    if (entries.empty() || entries.back() != i) entries.push_back(i);
                }
                if (blank == std::string_view::npos) break;
                list.remove_prefix(blank + 1);
            }
        }
        return out;
    }();
    return index;
}

}  // namespace

// Only ASCII letters are folded. Strings of different lengths are never equal.
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// An empty extension never matches. An empty piece of the list cannot equal a non-empty extension.
bool ExtensionListHas(std::string_view list, std::string_view extension) {
    if (extension.empty()) return false;
    while (!list.empty()) {
        const size_t blank = list.find(' ');
        if (EqualsIgnoreAsciiCase(list.substr(0, blank), extension)) return true;
        if (blank == std::string_view::npos) break;
        list.remove_prefix(blank + 1);
    }
    return false;
}

const FileTypeEntry* FileTypeTable::Entry(size_t i) {
    return i < Rows().size() ? &Rows()[i] : nullptr;
}

bool FileTypeTable::Matches(const FileTypeEntry& entry, const uint8_t* data, size_t available) {
    for (const SignatureCheck& check : entry.checks) {
        const size_t end = size_t(check.offset) + check.bytes.size();
        // A check that reaches past the available bytes is skipped, not failed. Example: tar's
        // check ends at 262, so with 200 bytes it is skipped; an entry whose checks are all
        // skipped matches.
        if (end > available) continue;
        if (std::memcmp(data + check.offset, check.bytes.data(), check.bytes.size()) != 0)
            return false;
    }
    return true;
}

bool FileTypeTable::MatchesAny(const std::vector<size_t>& entries, const uint8_t* data, size_t available) {
    for (size_t i : entries)
        if (const FileTypeEntry* e = Entry(i); e && Matches(*e, data, available)) return true;
    return false;
}

bool FileTypeTable::EntryHasExtension(size_t i, std::string_view extension) {
    const FileTypeEntry* e = Entry(i);
    return e && ExtensionListHas(e->extensions, extension);
}

const std::vector<size_t>& FileTypeTable::EntriesForExtension(std::string_view extension) {
    // Empty and unknown extensions both get the same static empty list, so the reference returned
    // stays valid.
    static const std::vector<size_t> none;
    if (extension.empty()) return none;
    const auto& index = RowsByExtension();
    // The key is upper-cased, so jpg and JPG find the same rows.
    const auto found = index.find(UpperAscii(extension));
    return found == index.end() ? none : found->second;
}

}  // namespace kolvex
