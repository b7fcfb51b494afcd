// SPDX-License-Identifier: GPL-3.0-or-later
// What every start of the window does before it is built: the program's
// names, the language of its texts and of Qt's own, and the skin. The
// program and the tour tool start alike, so the tour's pictures and
// timings are the program's.
#pragma once

class QApplication;

namespace vormand::app {

// The names settings, the desktop and the about box use.
void NameApplication(const char* version);
// Texts and skin, after the names (the settings are found by them).
void PrepareApplication(QApplication& app);

}  // namespace vormand::app
