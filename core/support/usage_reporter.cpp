// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/usage_reporter.h"

namespace vormand {

// Returns one process-wide instance, created on the first call, whose Send methods do nothing
// beyond checking IsActive. Both flags start false and the shown code only ever sets them to
// false, in FinalSDK, so every Send call returns at once.
UsageReporter& UsageReporter::Instance() {
    static UsageReporter instance;
    return instance;
}

void UsageReporter::SendOpenWindow(const QString&) {
    if (!IsActive()) return;
}

void UsageReporter::SendCloseWindow(const QString&) {
    if (!IsActive()) return;
}

void UsageReporter::SendEvent(const QString&, const QStringList&) {
    if (!IsActive()) return;
}

void UsageReporter::SendException(const std::exception*, const QString&, const QString&) {
    if (!IsActive()) return;
}

void UsageReporter::FinalSDK() {
    if (!initialised_) return;
    initialised_ = false;
    hasWorker_ = false;
}

}  // namespace vormand
