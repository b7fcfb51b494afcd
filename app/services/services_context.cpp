// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/services_context.h"


#include "app/services/wizard_services.h"
#include "core/support/web_address.h"

namespace vormand {

// Every request shares caFile and both time-outs; only the address and the byte limit change per
// call.
DownloadRequest ServicesContext::Request(const QUrl& url, qint64 maxBytes) const {
    DownloadRequest request;
    request.url = url;
    request.caFile = caFile;
    request.connectTimeoutMs = timeouts.connectMs;
    request.totalTimeoutMs = timeouts.totalMs;
    request.maxBytes = maxBytes;
    return request;
}

// Addresses that fail IsWebAddress are dropped before either opener. A set openUrl replaces
// app::OpenAddress, and its bool result is ignored.
void ServicesContext::Open(const QUrl& url) const {
    // Only web pages are ever opened from here.
    if (!IsWebAddress(url)) return;
    if (openUrl)
        openUrl(url);
    else
        app::OpenAddress(url);
}

// openUrl and now stay empty, so Open falls back to app::OpenAddress and Now to the current local
// time.
ServicesContext MakeServicesContext(QSettings* store) {
    ServicesContext context;
    context.store = store;
    context.addresses = ReadServiceAddresses(store);
    context.timeouts = ReadServiceTimeouts(store);
    return context;
}

}  // namespace vormand
