// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/shown_rows.h"

#include "core/recovery/catalogue.h"

#include <algorithm>

namespace vormand {

// Flags fill the low 4 bits, the format the next 16 and the size the top 44 of one word. A value
// that does not fit below its field's all-ones mask stores that mask as a marker and goes to a
// side list under its entry index; entries are added in index order, so each side list stays
// sorted for Beside.
void RowFacts::Add(const QString& name, qint64 size, uint32_t format, uint8_t flags) {
    const size_t entry = names.size();
    names.push_back(name);
    uint64_t word = flags & kFlagMask;
    // A format of exactly 65535 also goes aside, since the all-ones value is the marker; 70000,
    // for example, is stored as 0xFFFF plus (entry, 70000).
    if (format < kFormatMask) {
        word |= uint64_t{format} << kFlagBits;
    } else {
        word |= kFormatMask << kFlagBits;
        largeFormats_.emplace_back(entry, format);
    }
    // A negative size cannot sit in the unsigned field, so it goes aside as well: -1 is stored as
    // the marker and read back as -1.
    if (size >= 0 && static_cast<uint64_t>(size) < kSizeMask) {
        word |= static_cast<uint64_t>(size) << (kFlagBits + kFormatBits);
    } else {
        word |= kSizeMask << (kFlagBits + kFormatBits);
        largeSizes_.emplace_back(entry, size);
    }
    packed_.push_back(word);
}

namespace {
// Binary search by entry index over a side list; an entry that is not listed yields a
// value-initialised Value, that is 0.
template <typename Value>
Value Beside(const std::vector<std::pair<size_t, Value>>& values, size_t entry) {
    const auto it = std::lower_bound(values.begin(), values.end(), entry,
                                     [](const std::pair<size_t, Value>& value, size_t at) { return value.first < at; });
    return it != values.end() && it->first == entry ? it->second : Value{};
}
}  // namespace

// The size field is the word shifted past the 20 flag and format bits; the marker sends the lookup
// to largeSizes_.
qint64 RowFacts::Size(size_t entry) const {
    const uint64_t size = packed_[entry] >> (kFlagBits + kFormatBits);
    return size == kSizeMask ? Beside(largeSizes_, entry) : static_cast<qint64>(size);
}

uint32_t RowFacts::Format(size_t entry) const {
    const uint64_t format = (packed_[entry] >> kFlagBits) & kFormatMask;
    return format == kFormatMask ? Beside(largeFormats_, entry) : static_cast<uint32_t>(format);
}

namespace {

// Thrown out of a sort or a loop once the request is cancelled: a sort
// cannot be left otherwise.
struct Cancelled {};

// Counts calls and reads the flag only when the low 12 bits of the count wrap to zero, so once
// every 4096 calls; a null flag pointer never throws.
class CancelCheck {
public:
    explicit CancelCheck(const std::atomic<bool>* cancel) : cancel_(cancel) {}
    // Cheap enough for a comparator: the flag is read every few thousand calls.
    void operator()() {
        if (cancel_ && (++calls_ & 0xFFF) == 0 && cancel_->load(std::memory_order_relaxed)) throw Cancelled{};
    }

private:
    const std::atomic<bool>* cancel_;
    uint32_t calls_ = 0;
};

// Each comparison also ticks the cancel check; a thrown Cancelled leaves std::stable_sort and is
// caught in WorkOutRows, which returns nullopt.
template <typename Less>
void StableSort(std::vector<size_t>& order, CancelCheck& check, Less less) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        check();
        return less(a, b);
    });
}

// Builds one entry's text for one column, used only as a sort key. A format index with no text in
// formatTexts gives an empty text.
QString ColumnText(const RowFacts& facts, const std::vector<bool>& failed, int entry, int column) {
    const size_t at = static_cast<size_t>(entry);
    switch (column) {
    case kColIndex: return QString::number(entry);
    case kColName: return facts.names[at];
    case kColSize: return QString::number(facts.Size(at));
    case kColExt: return facts.Format(at) < facts.formatTexts.size() ? facts.formatTexts[facts.Format(at)] : QString();
    case kColPreview: {
        const uint8_t flags = facts.Flags(at);
        // C without Exif, B with Exif and a failed preview, A otherwise; a numbered name appends
        // UnnamedNumber(entry).
        const QChar key = !(flags & RowFacts::Exif) ? u'C' : failed[at] ? u'B' : u'A';
        return (flags & RowFacts::NumberedName) ? key + UnnamedNumber(entry) : QString(key);
    }
    }
    return {};
}

// Keys whose order is the order of the column's texts as sorted below,
// without making the texts: sizes (no sign) as numbers, a format by the
// place of its text among the few there are, a preview key packed into its
// bytes. Nullopt where a column's texts must be compared.
std::optional<std::vector<uint64_t>> NumericKeys(const RowsQuery& query, const RowsQuery::Sort& sort,
                                                 const std::vector<int>& rows, CancelCheck& check) {
    const RowFacts& facts = *query.facts;
    std::vector<uint64_t> keys;
    switch (sort.column) {
    case kColSize:
        // Zero-padded digits compare as their numbers do.
        if (!sort.zeroPad) return std::nullopt;
        keys.reserve(rows.size());
        for (const int entry : rows) {
            check();
            const qint64 size = facts.Size(static_cast<size_t>(entry));
            // A negative size prints with a minus sign, an order numbers do not reproduce, so the
            // whole column falls back to texts.
            if (size < 0) return std::nullopt;
            keys.push_back(static_cast<uint64_t>(size));
        }
        return keys;
    case kColExt: {
        // The few distinct texts ranked once by the rule the texts follow below.
        const size_t none = facts.formatTexts.size();
        // Any format index without a text is clamped to the one extra slot of the empty text: with
        // 3 texts, format 7 goes to slot 3.
        const auto slot = [&](int entry) { return std::min<size_t>(facts.Format(static_cast<size_t>(entry)), none); };
        std::vector<bool> used(none + 1, false);
        for (const int entry : rows) used[slot(entry)] = true;
        std::vector<size_t> present;
        std::vector<QString> texts;
        for (size_t i = 0; i <= none; ++i) {
            if (!used[i]) continue;
            present.push_back(i);
            texts.push_back(i < none ? facts.formatTexts[i] : QString());
        }
        const auto alphanumeric = [](const QString& text) {
            return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
        };
        std::vector<int> ranks;
        // The same choice SortOrderOf makes: ASCII letters and digits compare as lowercased bytes,
        // others by collation ranks; lower_bound gives equal folded texts such as "JPG" and "jpg"
        // the same rank.
        if (std::all_of(texts.begin(), texts.end(), alphanumeric)) {
            std::vector<QByteArray> folded;
            for (const QString& text : texts) folded.push_back(text.toLatin1().toLower());
            // Names read from a volume may bring many distinct extensions.
            std::vector<QByteArray> sorted = folded;
            std::sort(sorted.begin(), sorted.end());
            for (const QByteArray& text : folded)
                ranks.push_back(static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), text) - sorted.begin()));
        } else {
            ranks = CollationRanks(texts);
        }
        // Each slot's rank is looked up once, so every row's key is a single table read.
        std::vector<uint64_t> rankOfSlot(none + 1, 0);
        for (size_t i = 0; i < present.size(); ++i) rankOfSlot[present[i]] = static_cast<uint64_t>(ranks[i]);
        keys.reserve(rows.size());
        for (const int entry : rows) keys.push_back(rankOfSlot[slot(entry)]);
        return keys;
    }
    case kColPreview: {
        // "A", "B" or "C" and up to seven digits, compared byte by byte
        // after folding, a shorter text first: the bytes packed high first.
        keys.reserve(rows.size());
        std::vector<bool> failed(facts.Count(), false);
        for (const int entry : query.failedPreviews)
            if (entry >= 0 && static_cast<size_t>(entry) < failed.size()) failed[static_cast<size_t>(entry)] = true;
        for (const int entry : rows) {
            check();
            const size_t at = static_cast<size_t>(entry);
            const uint8_t flags = facts.Flags(at);
            // Lowercase letters match the folding used for texts; the letter fills the top byte
            // and the digits the next seven from bit 48 down, with unused bytes zero so a shorter
            // text sorts first. For "a12": 0x61 in the top byte, '1' at bit 48, '2' at bit 40.
            uint64_t key = !(flags & RowFacts::Exif) ? 'c' : failed[at] ? 'b' : 'a';
            key <<= 56;
            if (flags & RowFacts::NumberedName) {
                const QByteArray digits = UnnamedNumber(entry).toLatin1();
                // More than seven digits do not fit the remaining bytes, so the column falls back
                // to texts.
                if (digits.size() > 7) return std::nullopt;
                for (qsizetype i = 0; i < digits.size(); ++i)
                    key |= static_cast<uint64_t>(static_cast<uint8_t>(digits[i])) << (48 - 8 * i);
            }
            keys.push_back(key);
        }
        return keys;
    }
    }
    return std::nullopt;
}

// The stable order of rows by a column's texts (zeroPad: numbers of
// different lengths compared as numbers), as positions in rows.
std::vector<size_t> SortOrderOf(const RowsQuery& query, const RowsQuery::Sort& sort, const std::vector<int>& rows,
                                CancelCheck& check) {
    const RowFacts& facts = *query.facts;
    // Positions into rows, starting in their current order, so the stable sort keeps ties as the
    // previous sort left them.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // nameRanks is used only when it covers every entry; a list of any other length counts as not
    // worked out.
    if (sort.column == kColName && facts.nameRanks.size() == facts.Count()) {
        // Names never change, so their collation order is worked out once.
        StableSort(order, check, [&](size_t a, size_t b) {
            return facts.nameRanks[static_cast<size_t>(rows[a])] < facts.nameRanks[static_cast<size_t>(rows[b])];
        });
        return order;
    }
    if (std::optional<std::vector<uint64_t>> keys = NumericKeys(query, sort, rows, check)) {
        StableSort(order, check, [&](size_t a, size_t b) { return (*keys)[a] < (*keys)[b]; });
        return order;
    }
    // Marks the failed previews that ColumnText reads; entries outside the facts are ignored.
    std::vector<bool> failed(facts.Count(), false);
    for (const int entry : query.failedPreviews)
        if (entry >= 0 && static_cast<size_t>(entry) < failed.size()) failed[static_cast<size_t>(entry)] = true;
    // The column's texts only while sorting: rows keep no texts.
    std::vector<QString> texts;
    texts.reserve(rows.size());
    for (const int entry : rows) {
        check();
        texts.push_back(ColumnText(facts, failed, entry, sort.column));
    }
    // Left-pads with zeros to the longest text, so "9" and "123" become "009" and "123".
    if (sort.zeroPad) {
        qsizetype longest = 0;
        for (const QString& text : texts) longest = std::max(longest, text.size());
        for (QString& text : texts)
            if (text.size() < longest) text = QString(longest - text.size(), u'0') + text;
    }
    auto alphanumeric = [](const QString& text) {
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128 && c.isLetterOrNumber(); });
    };
    if (std::all_of(texts.begin(), texts.end(), alphanumeric)) {
        // Latin letters and digits only (sizes, formats, preview keys): the
        // locale's case-insensitive order is digits, then letters, shorter first.
        std::vector<qint64> numbers;
        // Only padded texts are tried as numbers; one text that does not parse or is longer than
        // 18 characters sends every row to byte comparison, and up to 18 digits always fit a
        // qint64.
        bool numeric = sort.zeroPad;
        if (numeric) {
            // Digits of one length: their text order is their numeric order.
            numbers.reserve(texts.size());
            for (const QString& text : texts) {
                bool ok = false;
                numbers.push_back(text.toLongLong(&ok));
                if (!ok || text.size() > 18) {
                    numeric = false;
                    break;
                }
            }
        }
        if (numeric) {
            StableSort(order, check, [&](size_t a, size_t b) { return numbers[a] < numbers[b]; });
        } else {
            // QByteArray compares bytes, so digits precede letters and a prefix precedes its
            // longer texts.
            std::vector<QByteArray> folded;
            folded.reserve(texts.size());
            for (const QString& text : texts) {
                check();
                folded.push_back(text.toLatin1().toLower());
            }
            StableSort(order, check, [&](size_t a, size_t b) { return folded[a] < folded[b]; });
        }
    } else {
        check();
        // Ranks are computed once for all texts, so each comparison is an integer compare.
        const std::vector<int> ranks = CollationRanks(texts);
        StableSort(order, check, [&](size_t a, size_t b) { return ranks[a] < ranks[b]; });
    }
    return order;
}

}  // namespace

size_t RowsQuery::Size() const {
    // A Given query counts its rows; the others count every entry of the facts, or 0 without
    // facts.
    return source == Source::Given ? rows.size() : facts ? facts->Count() : 0;
}

// Builds the rows from the source, drops entries outside the facts, applies each sort in turn,
// then the view data. Cancelling surfaces as a thrown Cancelled or as the flag read at the end;
// both give nullopt.
std::optional<RowsAnswer> WorkOutRows(const RowsQuery& query, const std::atomic<bool>* cancel) {
    if (!query.facts) return std::nullopt;
    const RowFacts& facts = *query.facts;
    CancelCheck check(cancel);
    RowsAnswer answer;
    try {
        switch (query.source) {
        case RowsQuery::Source::Given: answer.rows = query.rows; break;
        case RowsQuery::Source::EveryEntry:
            answer.rows.resize(facts.Count());
            for (size_t i = 0; i < answer.rows.size(); ++i) answer.rows[i] = static_cast<int>(i);
            break;
        case RowsQuery::Source::Search:
            for (size_t i = 0; i < facts.Count(); ++i) {
                check();
                if (NameMatches(facts.names[i], query.search, facts.Flags(i) & RowFacts::LostFirstLetter))
                    answer.rows.push_back(static_cast<int>(i));
            }
            // Only a Search can clear found; the other sources leave it true.
            answer.found = !answer.rows.empty();
            break;
        }
        // Rows the facts do not know (a catalogue changed since) are left out.
        std::erase_if(answer.rows, [&](int entry) { return entry < 0 || static_cast<size_t>(entry) >= facts.Count(); });
        for (const RowsQuery::Sort& sort : query.sorts) {
            // Sorts naming no known column are skipped; each later sort reorders all rows stably,
            // so the last sort decides and earlier ones break its ties.
            if (sort.column < 0 || sort.column >= kTableColumnCount) continue;
            std::vector<size_t> order = SortOrderOf(query, sort, answer.rows, check);
            // Reversing the stable order also reverses ties relative to the order before this
            // sort.
            if (sort.descending) std::reverse(order.begin(), order.end());
            std::vector<int> sorted;
            sorted.reserve(order.size());
            for (const size_t i : order) sorted.push_back(answer.rows[i]);
            answer.rows = std::move(sorted);
            // Maps this sort's positions back through the previous displayOrder, so it always
            // refers to positions before the first sort. Rows [5,7,9] sorted by [2,0,1] give
            // displayOrder [2,0,1]; a next order [1,0,2] gives [0,2,1].
            std::vector<int> positions(order.size());
            for (size_t j = 0; j < order.size(); ++j)
                positions[j] = answer.sorted ? answer.displayOrder[order[j]] : static_cast<int>(order[j]);
            answer.displayOrder = std::move(positions);
            answer.sorted = true;
        }
        if (query.forView) {
            // Every entry gets a place, -1 for rows that are left out or unnamed; named keeps the
            // sorted order.
            answer.placeOfEntry.assign(facts.Count(), -1);
            answer.named.reserve(answer.rows.size());
            for (const int entry : answer.rows) {
                check();
                if (facts.names[static_cast<size_t>(entry)].isEmpty()) continue;
                answer.placeOfEntry[static_cast<size_t>(entry)] = static_cast<int>(answer.named.size());
                answer.named.push_back(entry);
            }
            // Measuring every name costs more than the rest of a fill; the
            // widest is among the longest ones.
            answer.longestNames = answer.named;
            const size_t kept = std::min(answer.longestNames.size(), RowsAnswer::kLongestNames);
            // Partitions so the kept rows' names are at least as long as any after them; within
            // the kept rows the order is unspecified. With fewer than 256 named rows all are kept.
            std::nth_element(answer.longestNames.begin(), answer.longestNames.begin() + static_cast<std::ptrdiff_t>(kept),
                             answer.longestNames.end(), [&](int a, int b) {
                                 return facts.names[static_cast<size_t>(a)].size() > facts.names[static_cast<size_t>(b)].size();
                             });
            answer.longestNames.resize(kept);
            answer.longestNames.shrink_to_fit();
        }
    } catch (const Cancelled&) {
        return std::nullopt;
    }
    // A cancel raised after the last check still discards the answer, so a cancelled caller gets
    // no result.
    if (cancel && cancel->load()) return std::nullopt;
    return answer;
}

}  // namespace vormand
