// SPDX-License-Identifier: GPL-3.0-or-later
// The online services' rules: version comparison, the update list, the
// start-up schedules of the update check, the news and the review prompt,
// the news file's keys and markers.
#include "core/support/version.h"
#include "core/net/online_services.h"
#include "core/support/web_address.h"
#include "core/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vormand;

namespace {

// Tests the pure rules of the online services. JudgeUpdateList turns update-list text plus the own
// version into an UpdateVerdict. The schedule functions read and write moments in a QSettings
// store to decide whether the update check, the news fetch or the prompt behind TakeReviewTurn is
// due. ParseNewsAnnouncement filters the news file. The address helpers take only web URLs from
// settings. Each schedule call gets its time explicitly, as offsets from the fixed kNow, so
// results never depend on the clock.
const QDateTime kNow(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

// Each Store is a fresh INI file in its own temporary folder, so every case starts with nothing
// stored. dir must be declared before settings, because settings is built from dir's path.
struct Store {
    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat};
};

}  // namespace

TEST(UpdateList, VersionsCompareAsNumbersInTheUsersLocale) {
    struct Case {
        const char* listed;
        const char* locale;
        UpdateOutcome expected;
    } cases[] = {
        {"1.4", "en_US", UpdateOutcome::NewerVersion},     // 1.4 > 1.31, not "4" < "31"
        {"1.100", "en_US", UpdateOutcome::NoNewerVersion},  // 1.1 < 1.31
        {"1.31", "en_US", UpdateOutcome::NoNewerVersion},
        {"1.310", "de_DE", UpdateOutcome::NoNewerVersion},  // same number, other text
        {"1.30", "en_US", UpdateOutcome::NoNewerVersion},
        {"2", "en_US", UpdateOutcome::NewerVersion},
        {"1.4", "ru_RU", UpdateOutcome::NewerVersion},      // "." read under a decimal comma
        {"1,4", "ru_RU", UpdateOutcome::NewerVersion},
        {"1,4", "en_US", UpdateOutcome::NoNewerVersion},    // unreadable: counts as the own version
        {"  1.5  ", "en_US", UpdateOutcome::NewerVersion},
        {"beta", "en_US", UpdateOutcome::NoNewerVersion},
    };
    for (const Case& c : cases) {
        // The second and third lines stay fixed and valid, so the outcome depends only on the
        // version line.
        const QString text = QString::fromUtf8(c.listed) + QStringLiteral("\r\n01.12.2026\r\nFaster scans\r\n");
        const UpdateVerdict verdict = JudgeUpdateList(text, QStringLiteral("1.31"), QLocale(QString::fromUtf8(c.locale)));
        EXPECT_EQ(verdict.outcome, c.expected) << c.listed << " in " << c.locale;
    }
    // An unreadable own version counts as 1.
    EXPECT_EQ(JudgeUpdateList(QStringLiteral("1.1\n\nx\n"), QStringLiteral("?"), QLocale::c()).outcome,
              UpdateOutcome::NewerVersion);
}

TEST(UpdateList, TheOwnVersionIsTheBuildsAndComparesByItsFirstTwoParts) {
    // Because OwnVersion is the build's version text, the comparisons below pass a fixed own
    // version instead.
    EXPECT_EQ(OwnVersion(), QStringLiteral(PROJECT_VERSION_TEXT));
    const QString own = QStringLiteral("0.1.0");
    // Only the first two dot-separated parts count: "0.1.0" reads as 0.1, even in ru_RU, whose
    // decimal separator is a comma.
    EXPECT_EQ(VersionNumber(own, QLocale(QStringLiteral("ru_RU"))), 0.1f);
    const auto judged = [&](const char* listed) {
        return JudgeUpdateList(QString::fromUtf8(listed) + QStringLiteral("\r\n-\r\nx\r\n"), own, QLocale::c()).outcome;
    };
    EXPECT_EQ(judged("1.31"), UpdateOutcome::NewerVersion);
    EXPECT_EQ(judged("0.2.0"), UpdateOutcome::NewerVersion);
    EXPECT_EQ(judged("0.1.0"), UpdateOutcome::NoNewerVersion);
    // 0.05 is below 0.1 as a number, so it is not newer.
    EXPECT_EQ(judged("0.05"), UpdateOutcome::NoNewerVersion);
}

TEST(UpdateList, LinesAndDecoding) {
    const QLocale c = QLocale::c();
    const QString own = QStringLiteral("1.31");
    // Three lines fill one news line; more than seven give five.
    UpdateVerdict three = JudgeUpdateList(QStringLiteral("1.4\r\n2026\r\nOne"), own, c);
    EXPECT_EQ(three.outcome, UpdateOutcome::NewerVersion);
    EXPECT_EQ(three.version, QStringLiteral("1.4"));
    EXPECT_EQ(three.news, QStringList{QStringLiteral("One")});
    // Nine lines leave seven news lines, which are cut to the first five.
    UpdateVerdict many = JudgeUpdateList(QStringLiteral("1.4\n-\na\nb\nc\nd\ne\nf\ng\n"), own, c);
    EXPECT_EQ(many.news, (QStringList{"a", "b", "c", "d", "e"}));
    // A list with no news line is not offered as an update: it gives NoNewerVersion, not Failure.
    // Here only empty text gives Failure.
    EXPECT_EQ(JudgeUpdateList(QStringLiteral("1.4\r\n2026\r\n"), own, c).outcome, UpdateOutcome::NoNewerVersion);
    EXPECT_EQ(JudgeUpdateList(QString(), own, c).outcome, UpdateOutcome::Failure);

    // UTF-16 LE after the two-byte mark; a cut download loses its odd byte.
    const QByteArray file("\xff\xfe" "1\0.\0" "4\0\x0d\0\x0a\0\x1f\x04", 14);
    EXPECT_EQ(DecodeUtf16File(file), QStringLiteral("1.4\r\n\u041f"));
    EXPECT_EQ(DecodeUtf16File(file.left(13)), QStringLiteral("1.4\r\n"));
    // A single byte cannot hold the two-byte mark, so the result is empty text rather than an
    // error.
    EXPECT_EQ(DecodeUtf16File(QByteArray("\xff", 1)), QString());
}

TEST(Schedules, UpdateCheckEveryFiveDaysInEitherDirection) {
    struct Case {
        const char* name;
        qint64 secondsFromNow;  // of the stored check; 0: none stored
        bool due;
    } cases[] = {
        {"never checked", 0, true},
        {"4 days ago", -4 * 86400, false},
        {"just under 5 days ago", -5 * 86400 + 60, false},
        {"5 days ago", -5 * 86400, true},
        {"4 days ahead", 4 * 86400, false},
        {"5 days ahead", 5 * 86400, true},
    };
    for (const Case& c : cases) {
        Store store;
        // Nothing is written for offset 0, so the first case reads an empty store.
        if (c.secondsFromNow != 0) WriteMoment(store.settings, "CheckUpdates", kNow.addSecs(c.secondsFromNow));
        // The check is due when the stored moment is at least five days away in either direction.
        // Worked: 5 days ago or ahead is due; 4 days, or 5 days less a minute, is not. A moment
        // stored in the future therefore cannot silence the check for good.
        EXPECT_EQ(UpdateCheckDue(store.settings, kNow), c.due) << c.name;
    }
    Store garbage;
    garbage.settings.setValue("CheckUpdates", "yesterday");
    // A value that is not a moment counts as never checked.
    EXPECT_TRUE(UpdateCheckDue(garbage.settings, kNow));
    RecordUpdateCheck(garbage.settings, kNow);
    // RecordUpdateCheck overwrites the bad value with kNow, so four days later the check is not
    // yet due.
    EXPECT_FALSE(UpdateCheckDue(garbage.settings, kNow.addDays(4)));
}

TEST(Schedules, NewsEveryTwoDaysUnlessSwitchedOff) {
    Store store;
    // The third argument marks the first run. On it no fetch turn is taken, even with an empty
    // store.
    EXPECT_FALSE(TakeNewsCheckTurn(store.settings, kNow, true)) << "never on the first run";
    EXPECT_TRUE(TakeNewsCheckTurn(store.settings, kNow, false)) << "no fetch yet";
    // Taking a turn stores its moment, and later calls measure from that moment.
    EXPECT_EQ(ReadMoment(store.settings, "ZorvNewsLast"), kNow);
    EXPECT_FALSE(TakeNewsCheckTurn(store.settings, kNow.addDays(1), false));
    // One day after a fetch is too soon. Two days after is due, and that call moves the stored
    // moment to kNow plus 2 days.
    EXPECT_TRUE(TakeNewsCheckTurn(store.settings, kNow.addDays(2), false));
    // kNow minus 1 day is three days before the stored moment, and the gap counts in both
    // directions.
    EXPECT_TRUE(TakeNewsCheckTurn(store.settings, kNow.addDays(-1), false)) << "a fetch 3 days in the future";
    store.settings.setValue("ZorvNewsCheck", false);
    // A stored false switch stops the turns however long ago the last fetch was.
    EXPECT_FALSE(TakeNewsCheckTurn(store.settings, kNow.addDays(30), false));
}

TEST(Schedules, ReviewAfterFiveDaysThenMoreThanFourteen) {
    Store store;
    // The first call only records the start date, and the prompt becomes due five days after it.
    EXPECT_FALSE(TakeReviewTurn(store.settings, kNow)) << "the first start only notes the date";
    EXPECT_FALSE(TakeReviewTurn(store.settings, kNow.addDays(4)));
    EXPECT_TRUE(TakeReviewTurn(store.settings, kNow.addDays(5)));
    EXPECT_TRUE(store.settings.contains("ReviewShow5Days"));
    // Closed with the box unticked: it comes back, now after 15 days.
    RecordReviewAnswer(store.settings, kNow.addDays(5), false, false);
    // Counted from the answer's moment: 14 days later (day 19) is too soon and 15 days later (day
    // 20) is due.
    EXPECT_FALSE(TakeReviewTurn(store.settings, kNow.addDays(5 + 14)));
    EXPECT_TRUE(TakeReviewTurn(store.settings, kNow.addDays(5 + 15)));
    RecordReviewAnswer(store.settings, kNow.addDays(20), false, true);
    // The last argument is the ticked box. Once it is set, no later turn comes, even after 100
    // days.
    EXPECT_FALSE(TakeReviewTurn(store.settings, kNow.addDays(100))) << "ticked: never again";

    Store opened;
    // The result is ignored; this call only records the start for the six-day turn.
    TakeReviewTurn(opened.settings, kNow);
    ASSERT_TRUE(TakeReviewTurn(opened.settings, kNow.addDays(6)));
    // The third argument, a page opened, ends the prompts just as the ticked box does.
    RecordReviewAnswer(opened.settings, kNow.addDays(6), true, false);
    EXPECT_FALSE(TakeReviewTurn(opened.settings, kNow.addDays(100))) << "a review page was opened";
}

TEST(News, AnnouncementKeysAndMarkers) {
    const QString good = QStringLiteral(
        "Active=1\r\nNewsID=7\r\nTitle=Vormand 2 is out\r\nButtonCaption=Read more\r\n"
        "FormAddW=40\r\n"
        ">> BEGIN_NEWS_BLOCK\r\n  Faster scans.\r\nNew formats.  \r\n>> END_NEWS_BLOCK\r\n");
    // The last shown id is 6, so id 7 is new and an announcement comes back.
    const std::optional<NewsAnnouncement> news = ParseNewsAnnouncement(good, 6, QStringLiteral("Vormand"));
    ASSERT_TRUE(news);
    EXPECT_EQ(news->id, 7);
    EXPECT_EQ(news->title, QStringLiteral("Vormand 2 is out"));
    EXPECT_EQ(news->buttonCaption, QStringLiteral("Read more"));
    // Lines between the markers are trimmed of surrounding spaces and joined with CRLF.
    EXPECT_EQ(news->text, QStringLiteral("Faster scans.\r\nNew formats."));
    // addWidth is not the raw file value: FormAddW=40 comes back as 46. The text has no height
    // key, and addHeight stays 0.
    EXPECT_EQ(news->addWidth, 46);
    EXPECT_EQ(news->addHeight, 0);

    struct Case {
        const char* name;
        QString text;
        int lastShown;
        bool shown;
    } cases[] = {
        {"same id as last shown", good, 7, false},
        {"no id shown yet", good, -1, true},
        {"id not a number", QString(good).replace("NewsID=7", "NewsID=x"), 6, false},
        {"inactive", QString(good).replace("Active=1", "Active=0"), 6, false},
        {"no title", QString(good).replace("Title=Vormand 2 is out", "Title="), 6, false},
        {"no button caption", QString(good).replace("ButtonCaption=Read more", "Caption=x"), 6, false},
        {"end before begin",
         QStringLiteral("Active=1\nNewsID=7\nTitle=T\nButtonCaption=B\n>> END_NEWS_BLOCK\ntext\n>> BEGIN_NEWS_BLOCK\n"),
         6, false},
        {"no end marker", QString(good).remove(">> END_NEWS_BLOCK"), 6, false},
        {"empty block", QStringLiteral("Active=1\nNewsID=7\nTitle=T\nButtonCaption=B\n>> BEGIN_NEWS_BLOCK\n \n>> END_NEWS_BLOCK"),
         6, false},
        {"ignored for this product in full", good + QStringLiteral("IgnoreApp1=Other,full\r\nIgnoreApp2=VORMAND, full\r\n"),
         6, false},
        {"ignored for another product", good + QStringLiteral("IgnoreApp1=Other,full\r\n"), 6, true},
        {"other second word", good + QStringLiteral("IgnoreApp1=Vormand,trial\r\n"), 6, true},
        {"entries stop at the first gap", good + QStringLiteral("IgnoreApp1=Other,full\r\nIgnoreApp3=Vormand,full\r\n"),
         6, true},
    };
    // Each case changes one thing in the good text. Any of these gives no announcement: a missing
    // key or empty value, an inactive flag, a misplaced or missing marker, a blank block, or the
    // id already shown. IgnoreApp entries are read from 1 upward and stop at the first missing
    // number. An entry hides the news only when its product matches regardless of case and its
    // second word is "full"; a space after the comma is allowed.
    for (const Case& c : cases)
        EXPECT_EQ(ParseNewsAnnouncement(c.text, c.lastShown, QStringLiteral("Vormand")).has_value(), c.shown) << c.name;
}

TEST(Addresses, OnlyWellFormedWebAddressesAreTakenFromSettings) {
    struct Case {
        const char* stored;
        const char* taken;  // null: the setting is passed over
    } cases[] = {
        {"https://example.net/help", "https://example.net/help"},
        {"  http://127.0.0.1:8080/x  ", "http://127.0.0.1:8080/x"},
        {"file:///usr/bin/xterm", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.net/", nullptr},
        {"https://", nullptr},
        {"http:///no-host", nullptr},
        {"https://exa mple.net/", nullptr},
        {"", nullptr},
    };
    Store store;
    // One Store is reused, and each case overwrites UrlSite before reading it back.
    for (const Case& c : cases) {
        store.settings.setValue("UrlSite", QString::fromUtf8(c.stored));
        // Only http or https with a host and no inner spaces is taken, after surrounding spaces
        // are trimmed. Other schemes, an empty host and an empty string give nothing.
        const std::optional<QUrl> taken = StoredWebAddress(&store.settings, QStringLiteral("UrlSite"));
        EXPECT_EQ(taken.has_value(), c.taken != nullptr) << c.stored;
        if (taken && c.taken) {
            EXPECT_EQ(*taken, QUrl(QString::fromUtf8(c.taken))) << c.stored;
        }
    }
    // A null settings pointer gives nothing instead of failing.
    EXPECT_FALSE(StoredWebAddress(nullptr, QStringLiteral("UrlSite")));
}

TEST(Addresses, SettingsMoveServicesButOnlyToWebAddresses) {
    Store store;
    // With nothing stored, each address falls back to its built-in text.
    EXPECT_EQ(ReadServiceAddresses(&store.settings).updateList,
              QUrl(Localization::BuiltInText(StringId::URL_UPDATE_LIST)));
    store.settings.setValue("UrlUpdateList", "http://127.0.0.1:8080/updates.dat");
    store.settings.setValue("UrlDownload", "file:///usr/bin/xterm");
    store.settings.setValue("UrlNewsPage", "https://example.net/n/[id]?s=[soft]");
    const ServiceAddresses addresses = ReadServiceAddresses(&store.settings);
    EXPECT_EQ(addresses.updateList, QUrl("http://127.0.0.1:8080/updates.dat"));
    // The stored file: address is passed over, so download keeps its built-in default, while
    // updateList takes the stored local URL.
    EXPECT_EQ(addresses.download, QUrl(Localization::BuiltInText(StringId::URL_DOWNLOAD)));
    // [id] becomes the number and [soft] the name in lower case.
    EXPECT_EQ(NewsPageAddress(addresses.newsPage, 12, "Vormand"), QUrl("https://example.net/n/12?s=vormand"));
    EXPECT_EQ(NewsPageAddress(Localization::BuiltInText(StringId::URL_NEWS_PAGE), 3, "Vormand"),
              QUrl("https://news.zorv-software.example/news/3/?utm_source=softnews&utm_medium=vormand"));
    // A template that does not fill to a web address gives no URL.
    EXPECT_FALSE(NewsPageAddress("javascript:[id]", 3, "Vormand"));
}
