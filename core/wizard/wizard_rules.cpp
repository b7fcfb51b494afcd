#include "core/wizard/wizard_rules.h"

#include "core/sources/volume_probe.h"

#include <algorithm>

namespace vormand {

ButtonBar ButtonBarFor(int page, int innerPage) {
    ButtonBar bar;
    switch (page) {
    case PageWelcome:
        break;
    case PageSelectDrive:
        bar.backVisible = true;
        break;
    case PageMode:
        // The mode buttons go on.
        bar.backVisible = true;
        bar.nextEnabled = false;
        break;
    case PageOptions:
        bar.backVisible = true;
        bar.nextText = StringId::CAPTION_SCAN;
        bar.glyphRight = false;
        bar.nextWidth = 180;
        break;
    case PageProgress:
    case PageSaving:
        bar.nextText = StringId::CAPTION_CANCEL;
        bar.glyphRight = false;
        break;
    case PageResults:
        bar.backVisible = true;
        bar.nextText = StringId::CAPTION_RESTORE;
        bar.glyphRight = false;
        bar.nextWidth = 180;
        bar.thirdVisible = true;
        bar.thirdEnabled = false;  // until a file is selected
        bar.thirdText = StringId::CAPTION_VIEW;
        break;
    case PageSelectPath:
        // The target buttons go on.
        bar.backVisible = true;
        bar.nextText = StringId::CAPTION_RESTORE;
        bar.glyphRight = false;
        bar.nextEnabled = false;
        bar.nextWidth = 180;
        break;
    case PageFTPDVD:
        bar.glyphRight = false;
        switch (innerPage) {
        case PageFilesFTP:
            bar.backVisible = true;
            bar.nextText = StringId::CAPTION_UPLOAD;
            bar.nextWidth = 180;
            bar.title = StringId::CAPTION_FTP_TITLE;
            break;
        case PageFTP:
            bar.nextText = StringId::CAPTION_CANCEL;
            bar.title = StringId::CAPTION_FTP_TITLE;
            break;
        case PageFilesDVD:
            bar.backVisible = true;
            bar.nextText = StringId::CAPTION_BURN;
            bar.nextWidth = 180;
            bar.title = StringId::CAPTION_DVD_TITLE;
            break;
        default:  // PageBurn
            bar.nextText = StringId::CAPTION_CANCEL;
            bar.nextEnabled = false;
            bar.title = StringId::CAPTION_DVD_TITLE;
            bar.headerCloseEnabled = false;
            break;
        }
        break;
    case PageFinal:
        bar.nextText = StringId::CAPTION_CLOSE_BUTTON;
        bar.nextWidth = 180;
        bar.thirdVisible = true;
        bar.thirdEnabled = true;
        bar.thirdText = StringId::CAPTION_NEW_SEARCH;
        bar.thirdWidth = 180;
        break;
    default:
        break;
    }
    return bar;
}

StepCircles StepCirclesFor(int fileSystemKind, int page, RestoreTarget target) {
    const int pages = kWizardPageCount;
    const bool delivery = target == RestoreTarget::Disc || target == RestoreTarget::Ftp;
    StepCircles steps;
    if (fileSystemKind == kFsNtfs && page >= PageOptions) {
        // The mode page is skipped: one step fewer, each later page one step earlier.
        steps.count = delivery ? pages - 1 : pages - 2;
        steps.current = page - 1;
    } else if (IsFatFamily(fileSystemKind)) {
        steps.count = delivery ? pages : pages - 1;
        steps.current = page;
    } else {
        steps.count = pages - 1;
        steps.current = page;
    }
    // The final page is the last step, whichever pages the road skipped.
    if (page == PageFinal) steps.current = steps.count - 1;
    steps.current = std::clamp(steps.current, 0, steps.count - 1);
    return steps;
}

std::optional<int> PageAfterNext(int page, int fileSystemKind) {
    if (page == PageSelectDrive) {
        if (IsFatFamily(fileSystemKind)) return PageMode;
        // NTFS has no mode choice; a source without a file system (an
        // unformatted card, a whole disk) has only the full scan.
        return PageOptions;
    }
    // The index form never reaches the final page.
    const int next = (page + 1) % kWizardPageCount;
    if (next == PageFinal) return std::nullopt;
    return next;
}

int PageBeforeBack(int page, int fileSystemKind) {
    switch (page) {
    case PageOptions:
        if (IsFatFamily(fileSystemKind)) return PageMode;
        return PageSelectDrive;  // NTFS, or the source vanished
    case PageFTPDVD:
        return PageSelectPath;
    case PageWelcome:
        return PageWelcome;
    default:
        return page - 1;
    }
}

NextGuard NextGuardFor(int page, int innerPage, const NextFacts& facts) {
    using Kind = NextGuard::Kind;
    switch (page) {
    case PageSelectDrive:
        if (facts.sourceHoldsTempFolder) return {Kind::Question, StringId::MSG_TEMP_DISK};
        break;
    case PageOptions:
        if (!facts.anyFormatChecked) return {Kind::Information, StringId::MSG_NO_FORMAT_SELECT};
        break;
    case PageProgress:
        return {Kind::CancelScan, StringId::MSG_INF_CANCELSCAN};
    case PageResults:
        if (!facts.anyFileMarked) return {Kind::Information, StringId::MSG_NO_FILE_SELECT};
        break;
    case PageSaving:
        return {Kind::CancelRestore, StringId::MSG_INF_CANCELRESTORE};
    case PageFTPDVD:
        if (innerPage == PageBurn) {
            if (facts.burning) return {Kind::StopBurn, StringId::MSG_QUE_STOP_BURN};
            return {Kind::Delivery, std::nullopt};
        }
        return {Kind::Delivery, std::nullopt};
    case PageFinal:
        return {Kind::Close, std::nullopt};
    default:
        break;
    }
    return {};
}

std::optional<StringId> CloseQuestionFor(int page, int innerPage, bool burning) {
    switch (page) {
    case PageProgress:
        return StringId::MSG_INF_CANCELSCAN;
    case PageResults:
        // Closing drops the results as Back does: asked as Back asks.
        return StringId::MSG_INF_CLOSE;
    case PageSaving:
        return StringId::MSG_INF_CANCELRESTORE;
    case PageFTPDVD:
        if (innerPage == PageBurn && burning) return StringId::MSG_QUE_STOP_BURN;
        if (innerPage == PageFTP) return StringId::MSG_INF_CANCELRESTOREFTP;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

int GroupCheckState(int checkedMembers, int memberCount) {
    if (checkedMembers <= 0) return 0;
    if (checkedMembers >= memberCount) return 2;
    return 1;
}

SizeRange CorrectSizeRange(SizeRange range, int lastChange) {
    if (range.start >= range.end) {
        if (lastChange == 1)
            range.end = range.start + 1;
        else
            range.start = range.end - 1;
    }
    range.start = std::max(range.start, 0);
    range.end = std::max(range.end, 0);
    // Raising a negative start can leave an empty range (0 to 0).
    if (range.start >= range.end) range.end = range.start + 1;
    return range;
}

}  // namespace vormand
