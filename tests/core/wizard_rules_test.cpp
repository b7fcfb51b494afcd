#include "core/sources/volume_probe.h"
#include "core/wizard/wizard_rules.h"

#include <gtest/gtest.h>

namespace vormand {
namespace {

TEST(WizardRules, StepCirclesByFileSystemAndTarget) {
    struct Case {
        int kind;
        int page;
        RestoreTarget target;
        int count;
        int current;
    };
    const Case cases[] = {
        {kFsFat32, PageSelectDrive, RestoreTarget::None, 9, 1},
        {kFsFat12, PageResults, RestoreTarget::None, 9, 5},
        {kFsFat16, PageSaving, RestoreTarget::Folder, 9, 7},
        {kFsFat32, PageFinal, RestoreTarget::Folder, 9, 8},
        {kFsFat32, PageFTPDVD, RestoreTarget::Disc, 10, 8},
        {kFsFat32, PageFinal, RestoreTarget::Ftp, 10, 9},
        {kFsNtfs, PageSelectDrive, RestoreTarget::None, 9, 1},
        {kFsNtfs, PageOptions, RestoreTarget::None, 8, 2},
        {kFsNtfs, PageSaving, RestoreTarget::Folder, 8, 6},
        {kFsNtfs, PageFinal, RestoreTarget::Folder, 8, 7},
        {kFsNtfs, PageFTPDVD, RestoreTarget::Ftp, 9, 7},
        {kFsNtfs, PageFinal, RestoreTarget::Disc, 9, 8},
        {kFsUnknown, PageWelcome, RestoreTarget::None, 9, 0},
        {kFsUnknown, PageSelectDrive, RestoreTarget::Disc, 9, 1},
    };
    for (const Case& c : cases) {
        const StepCircles steps = StepCirclesFor(c.kind, c.page, c.target);
        EXPECT_EQ(steps.count, c.count) << "kind " << c.kind << " page " << c.page;
        EXPECT_EQ(steps.current, c.current) << "kind " << c.kind << " page " << c.page;
    }
}

TEST(WizardRules, NtfsSkipsTheModePageBothWays) {
    EXPECT_EQ(PageAfterNext(PageSelectDrive, kFsNtfs), PageOptions);
    EXPECT_EQ(PageBeforeBack(PageOptions, kFsNtfs), PageSelectDrive);
    EXPECT_EQ(PageAfterNext(PageSelectDrive, kFsFat16), PageMode);
    EXPECT_EQ(PageBeforeBack(PageOptions, kFsFat16), PageMode);
    // A source without a file system goes on to the options (its full scan);
    // Back from there rebuilds the list.
    EXPECT_EQ(PageAfterNext(PageSelectDrive, kFsUnknown), PageOptions);
    EXPECT_EQ(PageBeforeBack(PageOptions, kFsUnknown), PageSelectDrive);
    EXPECT_EQ(PageAfterNext(PageResults, kFsFat32), PageSelectPath);
    // The index form never reaches the final page; Back from delivery lands on the targets.
    EXPECT_EQ(PageAfterNext(PageFTPDVD, kFsFat32), std::nullopt);
    EXPECT_EQ(PageBeforeBack(PageFTPDVD, kFsFat32), PageSelectPath);
}

TEST(WizardRules, ButtonBarTable) {
    const ButtonBar welcome = ButtonBarFor(PageWelcome, 0);
    EXPECT_FALSE(welcome.backVisible);
    EXPECT_TRUE(welcome.nextEnabled);
    const ButtonBar mode = ButtonBarFor(PageMode, 0);
    EXPECT_TRUE(mode.backVisible);
    EXPECT_FALSE(mode.nextEnabled);
    const ButtonBar options = ButtonBarFor(PageOptions, 0);
    EXPECT_EQ(options.nextText, StringId::CAPTION_SCAN);
    EXPECT_EQ(options.nextWidth, 180);
    EXPECT_FALSE(options.glyphRight);
    const ButtonBar progress = ButtonBarFor(PageProgress, 0);
    EXPECT_FALSE(progress.backVisible);
    EXPECT_EQ(progress.nextText, StringId::CAPTION_CANCEL);
    const ButtonBar results = ButtonBarFor(PageResults, 0);
    EXPECT_TRUE(results.thirdVisible);
    EXPECT_FALSE(results.thirdEnabled);
    EXPECT_EQ(results.thirdWidth, 144);
    const ButtonBar burn = ButtonBarFor(PageFTPDVD, PageBurn);
    EXPECT_FALSE(burn.headerCloseEnabled);
    EXPECT_FALSE(burn.nextEnabled);
    EXPECT_EQ(burn.title, StringId::CAPTION_DVD_TITLE);
    EXPECT_EQ(ButtonBarFor(PageFTPDVD, PageFilesFTP).nextText, StringId::CAPTION_UPLOAD);
    const ButtonBar final = ButtonBarFor(PageFinal, 0);
    EXPECT_EQ(final.nextText, StringId::CAPTION_CLOSE_BUTTON);
    EXPECT_EQ(final.thirdText, StringId::CAPTION_NEW_SEARCH);
    EXPECT_EQ(final.thirdWidth, 180);
    EXPECT_TRUE(final.glyphRight);
}

TEST(WizardRules, NextGuardsAndCloseQuestions) {
    using Kind = NextGuard::Kind;
    NextFacts facts;
    EXPECT_EQ(NextGuardFor(PageSelectDrive, 0, facts).kind, Kind::None);
    facts.sourceHoldsTempFolder = true;
    EXPECT_EQ(NextGuardFor(PageSelectDrive, 0, facts).message, StringId::MSG_TEMP_DISK);
    facts.anyFormatChecked = false;
    EXPECT_EQ(NextGuardFor(PageOptions, 0, facts).message, StringId::MSG_NO_FORMAT_SELECT);
    facts.anyFileMarked = false;
    EXPECT_EQ(NextGuardFor(PageResults, 0, facts).message, StringId::MSG_NO_FILE_SELECT);
    EXPECT_EQ(NextGuardFor(PageProgress, 0, facts).kind, Kind::CancelScan);
    EXPECT_EQ(NextGuardFor(PageSaving, 0, facts).kind, Kind::CancelRestore);
    EXPECT_EQ(NextGuardFor(PageFinal, 0, facts).kind, Kind::Close);
    facts.burning = true;
    EXPECT_EQ(NextGuardFor(PageFTPDVD, PageBurn, facts).kind, Kind::StopBurn);

    EXPECT_EQ(CloseQuestionFor(PageProgress, 0, false), StringId::MSG_INF_CANCELSCAN);
    EXPECT_EQ(CloseQuestionFor(PageSaving, 0, false), StringId::MSG_INF_CANCELRESTORE);
    EXPECT_EQ(CloseQuestionFor(PageFTPDVD, PageFTP, false), StringId::MSG_INF_CANCELRESTOREFTP);
    EXPECT_EQ(CloseQuestionFor(PageFTPDVD, PageBurn, true), StringId::MSG_QUE_STOP_BURN);
    EXPECT_EQ(CloseQuestionFor(PageFTPDVD, PageBurn, false), std::nullopt);
    EXPECT_EQ(CloseQuestionFor(PageResults, 0, false), StringId::MSG_INF_CLOSE);  // closing drops the results
}

TEST(WizardRules, GroupStateAndRangeCorrection) {
    EXPECT_EQ(GroupCheckState(0, 7), 0);
    EXPECT_EQ(GroupCheckState(6, 7), 1);
    EXPECT_EQ(GroupCheckState(7, 7), 2);

    struct Case {
        SizeRange in;
        int lastChange;
        SizeRange out;
    };
    const Case cases[] = {
        {{5, 3}, 1, {5, 6}},   // end changed: end follows the start
        {{5, 3}, 2, {2, 3}},   // start changed: start goes below the end
        {{5, 1}, 1, {5, 6}},
        {{1, 9}, 2, {1, 9}},   // ordered: untouched
        {{0, 0}, 2, {0, 1}},   // a negative start raised to 0 still leaves a range
        {{-4, -2}, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        const SizeRange r = CorrectSizeRange(c.in, c.lastChange);
        EXPECT_EQ(r.start, c.out.start) << c.in.start << ".." << c.in.end;
        EXPECT_EQ(r.end, c.out.end) << c.in.start << ".." << c.in.end;
    }
}

}  // namespace
}  // namespace vormand
