// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for web addresses the program opens or calls: settings and
// downloaded texts may move a page or a service, never turn a link into a
// local file or a program.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QSettings;

namespace vormand {

// http or https, well formed, with a host.
bool IsWebAddress(const QUrl& url);

// The address a setting holds under key, when it is a web address.
std::optional<QUrl> StoredWebAddress(const QSettings* store, const QString& key);

}  // namespace vormand
