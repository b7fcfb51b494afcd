// SPDX-License-Identifier: GPL-3.0-or-later
// The usage-reporting facade. It is never activated, so every call returns
// at once without effect and nothing is sent anywhere; the call points exist
// so that windows, pages, the scan report and the crash report can use it.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace vormand {

class UsageReporter {
public:
    static UsageReporter& Instance();

    void SendOpenWindow(const QString& name);
    void SendCloseWindow(const QString& name);
    // An event name and up to eight values.
    void SendEvent(const QString& name, const QStringList& values);
    void SendException(const std::exception* error, const QString& windowClass, const QString& controlName);
    void FinalSDK();

    bool IsActive() const { return initialised_ && hasWorker_; }

private:
    UsageReporter() = default;
    bool initialised_ = false;
    bool hasWorker_ = false;
};

}  // namespace vormand
