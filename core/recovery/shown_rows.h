// SPDX-License-Identifier: GPL-3.0-or-later
// Which entries the results show and in what order, worked out from a copy
// of what sorting and searching read, so that the work can run on any thread
// while the catalogue is read, marked or cleared on its own.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vormand {

// What the rows are ordered and searched by, one element per entry. Made
// once the catalogue is finished and never changed afterwards: a job holds
// it while the catalogue moves on.
struct RowFacts {
    enum Flag : uint8_t { Exif = 1, NumberedName = 2, LostFirstLetter = 4 };
    std::vector<QString> names;
    std::vector<QString> formatTexts;
    std::vector<int> nameRanks;  // collation order of the names; empty when not worked out

    void Reserve(size_t count) {
        names.reserve(count);
        packed_.reserve(count);
    }
    void Add(const QString& name, qint64 size, uint32_t format, uint8_t flags);
    size_t Count() const { return names.size(); }
    qint64 Size(size_t entry) const;
    uint32_t Format(size_t entry) const;  // index in formatTexts
    uint8_t Flags(size_t entry) const { return static_cast<uint8_t>(packed_[entry] & kFlagMask); }

private:
    // A million rows are held twice (here and in the catalogue): size,
    // format and flags share one word. The rare size or format too large
    // for its bits is kept beside it, by entry.
    static constexpr int kFlagBits = 4;
    static constexpr int kFormatBits = 16;
    static constexpr uint64_t kFlagMask = (uint64_t{1} << kFlagBits) - 1;
    static constexpr uint64_t kFormatMask = (uint64_t{1} << kFormatBits) - 1;
    static constexpr uint64_t kSizeMask = (uint64_t{1} << (64 - kFlagBits - kFormatBits)) - 1;
    std::vector<uint64_t> packed_;
    std::vector<std::pair<size_t, qint64>> largeSizes_;
    std::vector<std::pair<size_t, uint32_t>> largeFormats_;
};

// One request for the shown rows: where they come from, then stable sorts
// by catalogue columns, one after another.
struct RowsQuery {
    enum class Source {
        Given,       // rows, as they are
        EveryEntry,  // every entry, in catalogue order
        Search,      // the entries whose name matches search, in catalogue order
    };
    std::shared_ptr<const RowFacts> facts;
    Source source = Source::Given;
    std::vector<int> rows;
    QString search;
    struct Sort {
        int column = -1;  // a TableColumn
        bool zeroPad = false;
        bool descending = false;
    };
    // Each sort keeps the ties in the order the one before left: a request
    // that takes over from one still under way sorts as both would have.
    std::vector<Sort> sorts;
    std::vector<int> failedPreviews;  // entries whose picture did not decode
    // Also works out what a view of the rows needs (RowsAnswer::named...).
    bool forView = false;

    // How many rows the work goes over: the measure of its cost.
    size_t Size() const;
};

struct RowsAnswer {
    std::vector<int> rows;
    // The sorted rows' positions before the sorts (empty when unsorted).
    std::vector<int> displayOrder;
    bool sorted = false;
    bool found = true;  // the search found something
    // With forView: the rows that have a name (a view shows no other), each
    // entry's place among them (-1: not shown), and the rows of the longest
    // names (up to kLongestNames, longest first is not promised).
    std::vector<int> named;
    std::vector<int> placeOfEntry;
    std::vector<int> longestNames;
    static constexpr size_t kLongestNames = 256;
};

// Works the query out; nullopt once cancel rises (checked throughout).
std::optional<RowsAnswer> WorkOutRows(const RowsQuery& query, const std::atomic<bool>* cancel = nullptr);

}  // namespace vormand
