// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the online services that do not paint: where each service
// looks (every address a setting), when the start-up checks are due, the
// update list and the news announcement as the servers write them, and the
// review prompt's schedule.
#pragma once

#include "core/texts/string_table.h"

#include <QDateTime>
#include <QLocale>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace vormand {


// ---------------------------------------------------------------- addresses

// A web address from the setting `key` when it holds an http or https
// address with a host, else the built-in address of the string table.
QUrl ServiceAddress(const QSettings* store, const QString& key, StringId fallback);

struct ServiceAddresses {
    QUrl updateList;      // "UrlUpdateList"
    QUrl download;        // "UrlDownload"
    QUrl newsFile;        // "UrlNewsFile"
    QUrl newsPicture;     // "UrlNewsPicture"
    QString newsPage;     // "UrlNewsPage": template with "[id]" and "[soft]"
    QUrl testimonial;     // "UrlTestimonial"
    QUrl featureRequest;  // "UrlFeatureRequest"
    QUrl support;         // "UrlSupport"
};
ServiceAddresses ReadServiceAddresses(const QSettings* store);

// Time-outs of the service downloads ("NetConnectTimeoutMs", "NetTimeoutMs").
struct ServiceTimeouts {
    int connectMs = 10000;
    int totalMs = 30000;
};
ServiceTimeouts ReadServiceTimeouts(const QSettings* store);

// ---------------------------------------------------------------- dates

// Whole days between two moments, in either direction.
qint64 WholeDaysBetween(const QDateTime& a, const QDateTime& b);

// A stored moment (ISO text); nothing when absent or unreadable.
std::optional<QDateTime> ReadMoment(const QSettings& store, const QString& key);
void WriteMoment(QSettings& store, const QString& key, const QDateTime& moment);

// CheckForUpdatesOnStart's rule: due unless "CheckUpdates" is less than 5
// whole days away from now.
bool UpdateCheckDue(const QSettings& store, const QDateTime& now);
// Recorded after a finished (not cancelled) check, whatever its outcome.
void RecordUpdateCheck(QSettings& store, const QDateTime& now);

// CheckNewsOnStart's rule: never on the first run nor when "ZorvNewsCheck"
// is false; due when "ZorvNewsLast" is at least 2 whole days away (or
// absent), and then "ZorvNewsLast" becomes now.
bool TakeNewsCheckTurn(QSettings& store, const QDateTime& now, bool firstRun);

// ShowReviewPrompt's rule: true when the prompt is due now; writes
// "LastReviewDate" on the very first call and "ReviewShow5Days" before the
// first prompt. Errors of the store count as no prompt.
bool TakeReviewTurn(QSettings& store, const QDateTime& now);
// After the prompt: "ReviewNoShow" when the box was ticked or a page was
// opened; "LastReviewDate" = now in every case.
void RecordReviewAnswer(QSettings& store, const QDateTime& now, bool pageOpened, bool neverAgain);

// ---------------------------------------------------------------- update list

// The update list and the news file are UTF-16 little-endian after a
// two-byte mark; a trailing odd byte (a cut download) is dropped.
QString DecodeUtf16File(const QByteArray& bytes);

enum class UpdateOutcome { Failure = 1, NoNewerVersion = 2, NewerVersion = 3 };

struct UpdateVerdict {
    UpdateOutcome outcome = UpdateOutcome::Failure;
    QString version;      // line 1, trimmed
    QStringList news;     // lines 3 to 7
};

// ShowResult's decision for a downloaded list (empty text: failure).
UpdateVerdict JudgeUpdateList(const QString& text, const QString& ownVersion, const QLocale& locale);

// A version text as a number: "." stands for the locale's decimal separator
// (the list always writes "."); a build's "0.1.0" reads as its first two
// parts; nothing when unreadable.
std::optional<float> VersionNumber(const QString& text, const QLocale& locale);

// ---------------------------------------------------------------- news

struct NewsAnnouncement {
    int id = 0;
    QString title;
    QString buttonCaption;
    QString text;
    int addWidth = 0;   // "FormAddW" + 6 when given
    int addHeight = 0;  // "FormAddH" + 6 when given
};

// FillNews's rules on the announcement file's text: active, newer than
// lastShownId, title, button caption, a non-empty block between the
// markers, and no "IgnoreApp" entry naming this product with "full".
std::optional<NewsAnnouncement> ParseNewsAnnouncement(const QString& text, int lastShownId,
                                                      const QString& productName);

// The announcement's page: "[id]" and "[soft]" (the product name in lower
// case) put into the template; nothing when the result is no web address.
std::optional<QUrl> NewsPageAddress(const QString& pageTemplate, int id, const QString& productName);

}  // namespace vormand
