// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/results_rules.h"

#include "core/recovery/format_table.h"

#include <algorithm>

namespace vormand {

using namespace Qt::StringLiterals;

int IconIndexOf(const QString& extension) {
    // The table holds one key fewer than kTypeIconCount; the last index is the fallback icon for
    // anything unlisted.
    static const QString kKeys[kTypeIconCount - 1] = {
        u"JPG"_s, u"PNG"_s, u"BMP"_s, u"GIF"_s, u"TIF"_s, u"PSD"_s, u"DOC"_s, u"RTF"_s, u"XLS"_s, u"PPT"_s, u"PDF"_s,
        u"TXT"_s, u"AVI"_s, u"MP4"_s, u"MKV"_s, u"MP3"_s, u"ZIP"_s, u"7Z"_s,  u"HTM"_s, u"PHP"_s, u"XML"_s,
    };
    // The pictures are the window's; which one a format shows is the
    // engine's format table's.
    const KnownFormat* format = KnownFormatOf(extension);
    // The table's icon key is upper-cased before comparing; an unknown extension gives an empty
    // key, which never matches.
    const QString key = format ? format->icon.toUpper() : QString();
    for (int i = 0; i < kTypeIconCount - 1; ++i)
        if (!key.isEmpty() && key == kKeys[i]) return i;
    return kTypeIconCount - 1;
}

// Strictly below the limit: exactly 10000 entries already force the list.
bool ThumbnailsOffered(int catalogueCount) { return catalogueCount < kListOnlyFrom; }

ResultsView EffectiveView(ResultsView chosen, int catalogueCount) {
    return ThumbnailsOffered(catalogueCount) ? chosen : ResultsView::List;
}

ThumbGrid LayoutThumbnailGrid(int viewWidth, int scrollBarWidth, int thumbWidth) {
    ThumbGrid grid;
    if (thumbWidth <= 0) return grid;
    // The scroll bar and four pixels are reserved; a narrower view gives 0 room and 0 columns.
    const int room = std::max(0, viewWidth - scrollBarWidth - 4);
    grid.columns = room / thumbWidth;
    // Leftover pixels are shared among columns+1 gaps, one at each edge: room 500 with thumbs of
    // 150 gives 3 columns, 50 left over, gap 50/4 = 12.
    if (grid.columns >= 1) grid.gap = (room % thumbWidth) / (grid.columns + 1);
    return grid;
}

QPoint MarkPosition(QSize cell, QSize picture) {
    const int longest = std::max(picture.width(), picture.height());
    // For cell 200x200 and picture 150x100: 150 + 50/3 - 10 - 40 = 116; the height shortfall adds
    // 50, giving 166, which lies within the clamp.
    int left = longest + (cell.width() - longest) / 3 - 2 * kImageIndent - 40;
    if (picture.height() < cell.height()) left += (cell.height() - picture.height()) / 2;
    // A mark outside its cell could be neither seen nor clicked.
    left = std::clamp(left, 0, std::max(0, cell.width() - kMarkHotSpot));
    // 60 pixels above the bottom; a cell under 60 pixels tall puts the mark at 0.
    const int top = std::clamp(cell.height() - 60, 0, std::max(0, cell.height() - kMarkHotSpot));
    return {left, top};
}

QRect MarkHotSpot(QSize cell, QSize picture) { return {MarkPosition(cell, picture), QSize(kMarkHotSpot, kMarkHotSpot)}; }

// With a filter set, the width is the text's, capped at 140 with no lower bound.
int FilterLabelWidth(bool noFilter, int textWidth) { return noFilter ? 70 : std::min(textWidth, 140); }

}  // namespace vormand
