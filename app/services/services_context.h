// SPDX-License-Identifier: GPL-3.0-or-later
// What the online-service windows share: the settings they read and write,
// where each service lives, the time-outs, how a page is opened, and the
// clock (all replaceable, so that tests point them at loopback servers).
#pragma once

#include "core/net/http_download.h"
#include "core/net/online_services.h"

#include <QDateTime>
#include <QSettings>
#include <QUrl>

#include <functional>

namespace vormand {

struct ServicesContext {
    QSettings* store = nullptr;  // not owned; outlives the windows
    ServiceAddresses addresses;
    ServiceTimeouts timeouts;
    QString caFile;  // certificates to trust instead of the system's (tests)
    std::function<bool(const QUrl&)> openUrl;
    std::function<QDateTime()> now;

    DownloadRequest Request(const QUrl& url, qint64 maxBytes) const;
    QDateTime Now() const { return now ? now() : QDateTime::currentDateTime(); }
    void Open(const QUrl& url) const;
};

// Addresses and time-outs from the store, the desktop's browser, the clock.
ServicesContext MakeServicesContext(QSettings* store);

}  // namespace vormand
