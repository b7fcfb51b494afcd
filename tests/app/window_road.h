// SPDX-License-Identifier: GPL-3.0-or-later
// The road most window tests take first: from the drive page of a window
// started with a FAT source, through the mode page and the options as they
// stand, to the end of the scan.
#pragma once

#include "app/wizard/main_window.h"
#include "app/wizard/pages.h"

#include <QPushButton>
#include <QTest>

inline bool ScanFromDrivePage(vormand::app::MainWindow& window, bool full = false) {
    window.NextButton()->click();
    (full ? window.Mode()->FullButton() : window.Mode()->FastButton())->click();
    window.NextButton()->click();
    return QTest::qWaitFor([&] { return !window.ScanRunning(); }, 120000);
}
