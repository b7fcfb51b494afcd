// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's accessible item cells ask only whether they lie inside their view's
// rectangle, not whether the view is shown: a list on a hidden wizard page,
// or the results view not chosen, would read every row out as showing. While
// such a view is hidden and an assistive tool listens, it offers no rows.
#pragma once

class QAbstractItemView;

namespace vormand::app {

void HideRowsWhileHidden(QAbstractItemView* view);

}  // namespace vormand::app
