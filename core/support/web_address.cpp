// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/web_address.h"

#include <QSettings>

namespace vormand {

// Accepts only valid http or https URLs with a host. StoredWebAddress trims and strictly parses a
// setting, and returns nothing for a null store, a malformed value or any other scheme.
bool IsWebAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty();
}

std::optional<QUrl> StoredWebAddress(const QSettings* store, const QString& key) {
    if (store == nullptr) return std::nullopt;
    const QUrl stored(store->value(key).toString().trimmed(), QUrl::StrictMode);
    if (!IsWebAddress(stored)) return std::nullopt;
    return stored;
}

}  // namespace vormand
