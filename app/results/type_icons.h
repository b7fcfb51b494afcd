// SPDX-License-Identifier: GPL-3.0-or-later
// The 22 file-type pictures and the two mark pictures, rendered once per size.
#pragma once

#include <QPixmap>

namespace vormand::app {

QPixmap TypeIcon(int index, int size = 32);
QPixmap TypeIconFor(const QString& extension, int size = 32);
QPixmap MarkIcon(bool marked);

}  // namespace vormand::app
