// SPDX-License-Identifier: GPL-3.0-or-later
// Rules of the results view that are not painting: type icons, the
// thumbnail grid and mark geometry, which views a catalogue size allows,
// the filter label's width and where a stored window may come back.
#pragma once

#include "core/support/settings.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace vormand {

inline constexpr int kTypeIconCount = 22;
// The type icon of an extension (0 JPEG ... 21 everything else).
int IconIndexOf(const QString& extension);

// Catalogues this large are shown as a list only, without a view choice.
inline constexpr int kListOnlyFrom = 10000;
bool ThumbnailsOffered(int catalogueCount);
ResultsView EffectiveView(ResultsView chosen, int catalogueCount);
// The waiting overlay is shown for long work on more than 50 entries.
inline constexpr int kOverlayAbove = 50;

// LayoutThumbnailGrid: columns that fit and the horizontal gap between them.
struct ThumbGrid {
    int columns = 0;
    int gap = 0;
};
ThumbGrid LayoutThumbnailGrid(int viewWidth, int scrollBarWidth, int thumbWidth);

// Where the mark icon of a thumbnail cell sits, relative to the cell's
// corner, for a picture of the given size; its hot spot is a 25-pixel square.
inline constexpr int kImageIndent = 5;
inline constexpr int kMarkHotSpot = 25;
QPoint MarkPosition(QSize cell, QSize picture);
QRect MarkHotSpot(QSize cell, QSize picture);

// The filter label: 70 pixels when no filter is set (reset hidden), else as
// wide as its text up to 140.
int FilterLabelWidth(bool noFilter, int textWidth);

}  // namespace vormand
