// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/shown_rows.h"

#include "core/recovery/catalogue.h"

#include <algorithm>

namespace vormand {

namespace {

// Thrown out of a sort or a loop once the request is cancelled: a sort
// cannot be left otherwise.
struct Cancelled {};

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

template <typename Less>
void StableSort(std::vector<size_t>& order, CancelCheck& check, Less less) {
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        check();
        return less(a, b);
    });
}

QString ColumnText(const RowFacts& facts, const std::vector<bool>& failed, int entry, int column) {
    const size_t at = static_cast<size_t>(entry);
    switch (column) {
    case kColIndex: return QString::number(entry);
    case kColName: return facts.names[at];
    case kColSize: return QString::number(facts.sizes[at]);
    case kColExt: return facts.formats[at] < facts.formatTexts.size() ? facts.formatTexts[facts.formats[at]] : QString();
    case kColPreview: {
        const uint8_t flags = facts.flags[at];
        const QChar key = !(flags & RowFacts::Exif) ? u'C' : failed[at] ? u'B' : u'A';
        return (flags & RowFacts::NumberedName) ? key + UnnamedNumber(entry) : QString(key);
    }
    }
    return {};
}

// The stable order of rows by a column's texts (zeroPad: numbers of
// different lengths compared as numbers), as positions in rows.
std::vector<size_t> SortOrderOf(const RowsQuery& query, const std::vector<int>& rows, CancelCheck& check) {
    const RowFacts& facts = *query.facts;
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (query.column == kColName && facts.nameRanks.size() == facts.Count()) {
        // Names never change, so their collation order is worked out once.
        StableSort(order, check, [&](size_t a, size_t b) {
            return facts.nameRanks[static_cast<size_t>(rows[a])] < facts.nameRanks[static_cast<size_t>(rows[b])];
        });
        return order;
    }
    std::vector<bool> failed(facts.Count(), false);
    for (const int entry : query.failedPreviews)
        if (entry >= 0 && static_cast<size_t>(entry) < failed.size()) failed[static_cast<size_t>(entry)] = true;
    // The column's texts only while sorting: rows keep no texts.
    std::vector<QString> texts;
    texts.reserve(rows.size());
    for (const int entry : rows) {
        check();
        texts.push_back(ColumnText(facts, failed, entry, query.column));
    }
    if (query.zeroPad) {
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
        bool numeric = query.zeroPad;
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
        const std::vector<int> ranks = CollationRanks(texts);
        StableSort(order, check, [&](size_t a, size_t b) { return ranks[a] < ranks[b]; });
    }
    return order;
}

}  // namespace

size_t RowsQuery::Size() const {
    return source == Source::Given ? rows.size() : facts ? facts->Count() : 0;
}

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
                if (NameMatches(facts.names[i], query.search, facts.flags[i] & RowFacts::LostFirstLetter))
                    answer.rows.push_back(static_cast<int>(i));
            }
            answer.found = !answer.rows.empty();
            break;
        }
        // Rows the facts do not know (a catalogue changed since) are left out.
        std::erase_if(answer.rows, [&](int entry) { return entry < 0 || static_cast<size_t>(entry) >= facts.Count(); });
        if (query.column < 0 || query.column >= kTableColumnCount) return answer;
        std::vector<size_t> order = SortOrderOf(query, answer.rows, check);
        if (query.descending) std::reverse(order.begin(), order.end());
        std::vector<int> sorted;
        sorted.reserve(order.size());
        for (const size_t i : order) sorted.push_back(answer.rows[i]);
        answer.rows = std::move(sorted);
        answer.displayOrder.resize(order.size());
        for (size_t j = 0; j < order.size(); ++j) answer.displayOrder[j] = static_cast<int>(order[j]);
        answer.sorted = true;
    } catch (const Cancelled&) {
        return std::nullopt;
    }
    if (cancel && cancel->load()) return std::nullopt;
    return answer;
}

}  // namespace vormand
