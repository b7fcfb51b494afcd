// The desktop's secret store (Secret Service, KWallet) through QtKeychain,
// used synchronously: each call waits for the store's answer while the
// caller's events keep running.
#pragma once

#include <QString>

#include <optional>

namespace vormand {

// The service the program's secrets are filed under.
inline constexpr const char* kSecretService = "Vormand";

// nullopt when the store has no such entry or does not answer.
std::optional<QString> ReadSecret(const QString& key);
// False when no store took it.
bool WriteSecret(const QString& key, const QString& secret);
void DeleteSecret(const QString& key);

}  // namespace vormand
