// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's secret store (Secret Service, KWallet) through QtKeychain.
// Every call returns at once; the answer comes to done from the caller's
// event loop (never from a loop of its own), and not at all once context is
// gone. A store that stays silent for 10 s counts as absent.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vormand {

// The service the program's secrets are filed under.
inline constexpr const char* kSecretService = "Vormand";

// nullopt when the store has no such entry or does not answer.
void ReadSecret(const QString& key, QObject* context, std::function<void(const std::optional<QString>&)> done);
// false when no store took it.
void WriteSecret(const QString& key, const QString& secret, QObject* context, std::function<void(bool)> done);
// Whether a secret store answers at all (an absent entry is an answer):
// done(false) when none does, so that a page can say passwords will not be
// remembered.
void ProbeSecretStore(QObject* context, std::function<void(bool available)> done);
// done (when given) follows the store's answer, whatever it was.
void DeleteSecret(const QString& key, QObject* context = nullptr, std::function<void()> done = {});

}  // namespace vormand
