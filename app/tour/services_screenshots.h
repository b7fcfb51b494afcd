// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the update, news, review and crash report windows for the
// README (tools/take-screenshots), filled as a user would see them.
#pragma once

#include <QString>

namespace vormand::app {

class MainWindow;

// Writes update.png, news.png, review.png and crash-report.png into folder;
// false when one could not be written.
bool TakeServicesScreenshots(MainWindow& window, const QString& folder);

}  // namespace vormand::app
