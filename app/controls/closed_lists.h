// SPDX-License-Identifier: GPL-3.0-or-later
// A closed combo box's list is hidden, but its items are judged visible by
// where they lie, not by whether their popup is shown: a screen reader would
// read every size choice on the pages the combo box is not even on. The
// list is given no area while closed, so its items say they are hidden.
#pragma once

class QApplication;

namespace vormand::app {

// For every combo box of the program, from now on.
void HideClosedComboLists(QApplication& application);

}  // namespace vormand::app
