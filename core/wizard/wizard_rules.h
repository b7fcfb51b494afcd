// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard's pages and the values its controller hands the window (the
// button bar, the step circles, the guard of Next), and the rules of the
// options page.
#pragma once

#include "core/texts/string_table.h"

#include <array>
#include <optional>

namespace vormand {

enum WizardPage : int {
    PageWelcome = 0,
    PageSelectDrive = 1,
    PageMode = 2,
    PageOptions = 3,
    PageProgress = 4,
    PageResults = 5,
    PageSelectPath = 6,
    PageSaving = 7,
    PageFTPDVD = 8,
    PageFinal = 9,
};
inline constexpr int kWizardPageCount = 10;

// Inner pages of PageFTPDVD.
enum DeliveryPage : int { PageFilesFTP = 0, PageFTP = 1, PageFilesDVD = 2, PageBurn = 3 };

// SelectedPath: 0 none chosen yet, 1 folder, 2 CD or DVD, 3 FTP.
enum class RestoreTarget : int { None = 0, Folder = 1, Disc = 2, Ftp = 3 };

// The bottom button bar of a page.
struct ButtonBar {
    bool backVisible = false;
    StringId nextText = StringId::CAPTION_NEXT;
    bool glyphRight = true;
    bool nextEnabled = true;
    int nextWidth = 144;
    bool thirdVisible = false;
    bool thirdEnabled = false;
    StringId thirdText = StringId::CAPTION_VIEW;
    int thirdWidth = 144;
    bool headerCloseEnabled = true;
    // Title of the delivery page, when it has one.
    std::optional<StringId> title;
};

// The step indicator: how many circles, and which one (0-based) is current.
struct StepCircles {
    int count = 0;
    int current = 0;
};

// What the Next guard of a page does before anything else.
struct NextGuard {
    enum class Kind {
        None,         // go on
        Question,     // ask Yes/No; No stops
        Information,  // show the message and stop
        CancelScan,   // ask; Yes cancels the scan; either way stop
        CancelRestore,
        Delivery,     // the inner page goes on: an upload, a burn or its stop
        Close,        // close the window
    };
    Kind kind = Kind::None;
    std::optional<StringId> message;
};
struct NextFacts {
    bool anyFormatChecked = true;
    bool anyFileMarked = true;
};

// The state of a format group box over its members: 0 unchecked, 1 some
// (the grey third state), 2 all.
int GroupCheckState(int checkedMembers, int memberCount);

// TimerFilterMAXMinFix: keeps the custom size range ordered. lastChange is
// 1 after a change of the end value, 2 after a change of the start.
struct SizeRange {
    int start = 1;
    int end = 2;
};
SizeRange CorrectSizeRange(SizeRange range, int lastChange);

}  // namespace vormand
