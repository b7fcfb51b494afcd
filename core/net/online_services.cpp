// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/online_services.h"

#include <QRegularExpression>

#include "core/support/web_address.h"

namespace vormand {

namespace {

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
constexpr int kUpdateDays = 5;
constexpr int kNewsDays = 2;
constexpr int kReviewFirstDays = 5;
constexpr int kReviewLaterDays = 14;

// TStringList.Text: CR LF, LF or CR end a line; a final line break adds no line.
QStringList SplitLines(const QString& text) {
    // "\r\n" comes first among the alternatives, so CR LF is one break. "a\r\nb\n" gives
    // ["a","b"], while "a\n\nb" keeps its empty middle line.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// TStringList.Values: the first line whose name (before the first "=")
// matches, ignoring case.
std::optional<QString> Value(const QStringList& lines, const QString& name) {
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        // Lines without "=" are skipped, and so are lines that start with it. The name and the
        // value are trimmed, so "Title = Hi" gives "Hi".
        if (equals <= 0) continue;
        if (line.left(equals).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

int ReadTimeout(const QSettings* store, const QString& key, int fallback) {
    if (store == nullptr) return fallback;
    bool ok = false;
    // A missing or non-numeric value makes toInt fail, so the fallback is used. A value of 50
    // falls back too.
    const int value = store->value(key).toInt(&ok);
    // Between a tenth of a second and ten minutes; anything else is a typo.
    return ok && value >= 100 && value <= 600000 ? value : fallback;
}

}  // namespace

QUrl ServiceAddress(const QSettings* store, const QString& key, StringId fallback) {
    // A stored address that StoredWebAddress rejects, or one that is absent, falls back to the
    // built-in text.
    return StoredWebAddress(store, key).value_or(QUrl(Localization::BuiltInText(fallback)));
}

ServiceAddresses ReadServiceAddresses(const QSettings* store) {
    ServiceAddresses addresses;
    addresses.updateList = ServiceAddress(store, QStringLiteral("UrlUpdateList"), StringId::URL_UPDATE_LIST);
    addresses.download = ServiceAddress(store, QStringLiteral("UrlDownload"), StringId::URL_DOWNLOAD);
    addresses.newsFile = ServiceAddress(store, QStringLiteral("UrlNewsFile"), StringId::URL_NEWS_FILE);
    addresses.newsPicture = ServiceAddress(store, QStringLiteral("UrlNewsPicture"), StringId::URL_NEWS_PICTURE);
    addresses.testimonial = ServiceAddress(store, QStringLiteral("UrlTestimonial"), StringId::URL_TESTIMONIAL);
    addresses.featureRequest =
        ServiceAddress(store, QStringLiteral("UrlFeatureRequest"), StringId::URL_FEATURE_REQUEST);
    addresses.support = ServiceAddress(store, QStringLiteral("UrlSupport"), StringId::URL_SUPPORT);
    addresses.newsPage = Localization::BuiltInText(StringId::URL_NEWS_PAGE);
    if (store != nullptr) {
        const QString page = store->value(QStringLiteral("UrlNewsPage")).toString().trimmed();
        // The template is tested by filling it with id 1 and the product "x". It is kept only if
        // that gives a web address.
        if (NewsPageAddress(page, 1, QStringLiteral("x"))) addresses.newsPage = page;
    }
    return addresses;
}

ServiceTimeouts ReadServiceTimeouts(const QSettings* store) {
    ServiceTimeouts timeouts;
    timeouts.connectMs = ReadTimeout(store, QStringLiteral("NetConnectTimeoutMs"), timeouts.connectMs);
    timeouts.totalMs = ReadTimeout(store, QStringLiteral("NetTimeoutMs"), timeouts.totalMs);
    return timeouts;
}

qint64 WholeDaysBetween(const QDateTime& a, const QDateTime& b) {
    // The difference is absolute and truncated, so 47 hours give 1 day, and a clock set back still
    // counts forward.
    return qAbs(a.msecsTo(b)) / kMsPerDay;
}

std::optional<QDateTime> ReadMoment(const QSettings& store, const QString& key) {
    const QVariant value = store.value(key);
    if (!value.isValid()) return std::nullopt;
    // A native QDateTime is taken as is. Anything else is read as ISO text with milliseconds, and
    // invalid text yields nullopt, which callers treat as never.
    QDateTime moment = value.metaType().id() == QMetaType::QDateTime
                           ? value.toDateTime()
                           : QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!moment.isValid()) return std::nullopt;
    return moment;
}

void WriteMoment(QSettings& store, const QString& key, const QDateTime& moment) {
    store.setValue(key, moment.toString(Qt::ISODateWithMs));
}

bool UpdateCheckDue(const QSettings& store, const QDateTime& now) {
    const std::optional<QDateTime> last = ReadMoment(store, QStringLiteral("CheckUpdates"));
    // The check is due when none is recorded or five whole days have passed: 4 days and 23 hours
    // still count as 4.
    return !last || WholeDaysBetween(*last, now) >= kUpdateDays;
}

void RecordUpdateCheck(QSettings& store, const QDateTime& now) {
    WriteMoment(store, QStringLiteral("CheckUpdates"), now);
    store.sync();
}

bool TakeNewsCheckTurn(QSettings& store, const QDateTime& now, bool firstRun) {
    if (firstRun) return false;
    const QVariant check = store.value(QStringLiteral("ZorvNewsCheck"));
    // A stored false turns the news off; a missing key leaves it on.
    if (check.isValid() && !check.toBool()) return false;
    const std::optional<QDateTime> last = ReadMoment(store, QStringLiteral("ZorvNewsLast"));
    // A missing date counts as kNewsDays, so the first check after the first run is due at once.
    const qint64 days = last ? WholeDaysBetween(*last, now) : kNewsDays;
    if (days < kNewsDays) return false;
    // The moment is written before returning true, so the turn is used up even if the download
    // then fails.
    WriteMoment(store, QStringLiteral("ZorvNewsLast"), now);
    store.sync();
    return true;
}

bool TakeReviewTurn(QSettings& store, const QDateTime& now) {
    // A store that cannot be read or written never asks, so it cannot ask at every start.
    if (store.status() != QSettings::NoError) return false;
    if (store.contains(QStringLiteral("ReviewNoShow"))) return false;
    const std::optional<QDateTime> last = ReadMoment(store, QStringLiteral("LastReviewDate"));
    // The first call only starts the clock; nothing is shown.
    if (!last) {
        WriteMoment(store, QStringLiteral("LastReviewDate"), now);
        store.sync();
        return false;
    }
    const qint64 days = WholeDaysBetween(*last, now);
    // After the first prompt, more than 14 days since the last answer are needed, and
    // RecordReviewAnswer resets that date.
    if (store.contains(QStringLiteral("ReviewShow5Days"))) return days > kReviewLaterDays;
    if (days < kReviewFirstDays) return false;
    store.setValue(QStringLiteral("ReviewShow5Days"), true);
    store.sync();
    // This is the first prompt after five days. It is shown only if the flag could be saved, so it
    // does not come back every time.
    return store.status() == QSettings::NoError;
}

void RecordReviewAnswer(QSettings& store, const QDateTime& now, bool pageOpened, bool neverAgain) {
    // Opening the page or choosing never again ends the prompts; otherwise the 14-day wait
    // restarts from now.
    if (pageOpened || neverAgain) store.setValue(QStringLiteral("ReviewNoShow"), true);
    WriteMoment(store, QStringLiteral("LastReviewDate"), now);
    store.sync();
}

QString DecodeUtf16File(const QByteArray& bytes) {
    if (bytes.size() < 2) return {};
    QString text;
    text.reserve((bytes.size() - 2) / 2);
    // The first two bytes are skipped, and each following pair is read low byte first: 0x41 0x00
    // gives 'A'. An odd last byte is dropped.
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(low | (high << 8))));
    }
    return text;
}

std::optional<float> VersionNumber(const QString& text, const QLocale& locale) {
    QString local = text.trimmed();
    // Only the first two dot-separated parts are kept, so "1.31.2" becomes "1.31". The numbers
    // compare as decimals, so "1.10" reads as 1.1, less than "1.9".
    if (local.count(u'.') > 1) local = local.section(u'.', 0, 1);
    // The dot becomes the locale's decimal point, so a German locale reads "1,31". Rejecting group
    // separators keeps the comma from being taken as thousands.
    local.replace(u'.', locale.decimalPoint());
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(local, &ok);
    if (!ok) return std::nullopt;
    return static_cast<float>(value);
}

UpdateVerdict JudgeUpdateList(const QString& text, const QString& ownVersion, const QLocale& locale) {
    UpdateVerdict verdict;
    if (text.isEmpty()) return verdict;
    verdict.outcome = UpdateOutcome::NoNewerVersion;
    const QStringList lines = SplitLines(text);
    // Line one holds the version and line two is skipped; news starts at line three, up to five
    // lines.
    if (lines.size() < 3) return verdict;
    const QString listed = lines.first().trimmed();
    if (listed == ownVersion) return verdict;
    // An unreadable own version counts as 1.0, and an unreadable listed version counts as equal to
    // it, so it is never newer.
    const float own = VersionNumber(ownVersion, locale).value_or(1.0f);
    const float newest = VersionNumber(listed, locale).value_or(own);
    if (own >= newest) return verdict;
    verdict.outcome = UpdateOutcome::NewerVersion;
    verdict.version = listed;
    for (qsizetype line = 2; line < lines.size() && verdict.news.size() < 5; ++line) verdict.news << lines[line];
    return verdict;
}

std::optional<NewsAnnouncement> ParseNewsAnnouncement(const QString& text, int lastShownId,
                                                      const QString& productName) {
    static const QString kBegin = QStringLiteral(">> BEGIN_NEWS_BLOCK");
    static const QString kEnd = QStringLiteral(">> END_NEWS_BLOCK");
    const QStringList lines = SplitLines(text);
    NewsAnnouncement news;
    if (Value(lines, QStringLiteral("Active")).value_or(QString()) != u"1") return std::nullopt;
    bool numeric = false;
    // A NewsID that is not numeric becomes lastShownId and is therefore rejected below.
    const int id = Value(lines, QStringLiteral("NewsID")).value_or(QString()).toInt(&numeric);
    news.id = numeric ? id : lastShownId;
    if (news.id <= lastShownId) return std::nullopt;
    news.title = Value(lines, QStringLiteral("Title")).value_or(QString());
    if (news.title.isEmpty()) return std::nullopt;
    news.buttonCaption = Value(lines, QStringLiteral("ButtonCaption")).value_or(QString());
    if (news.buttonCaption.isEmpty()) return std::nullopt;

    // The text block is searched in the raw text, not in the split lines, so its inner line breaks
    // survive.
    const qsizetype begin = text.indexOf(kBegin);
    const qsizetype end = text.indexOf(kEnd);
    // The block is rejected when either marker is missing or the end marker comes before the begin
    // marker finishes.
    if (begin < 0 || end < 0 || end < begin + kBegin.size()) return std::nullopt;
    news.text = text.mid(begin + kBegin.size(), end - begin - kBegin.size()).trimmed();
    if (news.text.isEmpty()) return std::nullopt;

    // IgnoreApp1, IgnoreApp2, and so on are read until the first missing number; an entry after a
    // gap is never seen.
    for (int n = 1;; ++n) {
        const std::optional<QString> entry = Value(lines, QStringLiteral("IgnoreApp%1").arg(n));
        if (!entry) break;
        const QStringList words = entry->split(u',');
        if (words.size() >= 2 && words[0].trimmed().compare(productName, Qt::CaseInsensitive) == 0 &&
            words[1].trimmed().compare(u"full", Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }

    // The window grows by what the file asks, within reason.
    auto extra = [&lines](const QString& key) {
        bool ok = false;
        const int value = Value(lines, key).value_or(QString()).toInt(&ok);
        // A value from 0 to 1000 grows the window by that value plus 6, so 40 gives 46. A missing
        // value, or 1001, gives 0.
        return ok && value >= 0 && value <= 1000 ? value + 6 : 0;
    };
    news.addWidth = extra(QStringLiteral("FormAddW"));
    news.addHeight = extra(QStringLiteral("FormAddH"));
    return news;
}

std::optional<QUrl> NewsPageAddress(const QString& pageTemplate, int id, const QString& productName) {
    QString address = pageTemplate;
    address.replace(QStringLiteral("[id]"), QString::number(id));
    // The product name is lowercased and percent-encoded; strict parsing below rejects a malformed
    // result.
    address.replace(QStringLiteral("[soft]"), QString::fromLatin1(QUrl::toPercentEncoding(productName.toLower())));
    const QUrl url(address, QUrl::StrictMode);
    if (!IsWebAddress(url)) return std::nullopt;
    return url;
}

}  // namespace vormand
