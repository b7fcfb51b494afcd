// SPDX-License-Identifier: GPL-3.0-or-later
// The persisted values of the FTP and disc deliveries. Passwords never go
// into the settings file: they live in the desktop's secret store, and when
// none answers they are not remembered at all.
#pragma once

#include <QDate>
#include <QObject>
#include <QSettings>
#include <QString>

#include <functional>

namespace vormand {

struct FtpSettings {
    QString host;                // "FTPHost"
    QString port = QStringLiteral("21");  // "FTPPort"
    QString user;                // "FTPUserName"
    QString password;            // secret "FTPPassword"
    QString folder;              // "FTPDir"; empty = today's default
    bool savePassword = false;   // "FTPSavePass"
    bool saveProxyPassword = false;  // "FTPSaveProxyPass"
    bool proxyEnabled = false;   // "FTPProxyEnabled"
    QString proxyHost;           // "FTPProxyHost"
    int proxyPort = 0;           // "FTPProxyPort"
    QString proxyUser;           // "FTPProxyUser"
    QString proxyPassword;       // secret "FTPProxyPas"
    int equalName = 0;           // "FTPEqualName"
};

struct DiscSettings {
    int device = -1;   // "DVDDevice"; -1 = none stored
    QString volume;    // "DVDVolume"; empty = today's default
    QString folder;    // "DVDFolder"; empty = today's default
};

// "RestoredFiles" + ddmmyyyy.
QString DefaultFtpFolder(const QDate& today);

// A field that takes one directory name: "\" and "/" are swallowed.
QString SingleDirectoryName(const QString& text);

// The values of the settings file; the folder is today's default when none
// is stored. The passwords are left empty: LoadFtpPasswords brings them.
FtpSettings LoadFtpSettings(QSettings& store, const QDate& today);
// The passwords to be remembered, from the secret store; empty when it has
// none or does not answer. done runs from the event loop (at once when
// neither is to be remembered), and not at all once context is gone.
void LoadFtpPasswords(const FtpSettings& settings, QObject* context,
                      std::function<void(const QString& password, const QString& proxyPassword)> done);
// Writes every value of the settings file, never a password.
void SaveFtpSettings(QSettings& store, const FtpSettings& settings, const QDate& today);
// The passwords go to the secret store when they are to be remembered and
// are removed from it otherwise. done(false) when a password to be
// remembered could not be stored (no secret store).
void SaveFtpPasswords(const FtpSettings& settings, QObject* context, std::function<void(bool stored)> done);

DiscSettings LoadDiscSettings(QSettings& store);
void SaveDiscSettings(QSettings& store, const DiscSettings& settings, const QDate& today);
// The stored device index clamped to the list; the first device without one.
int ClampedDevice(int stored, int count);

}  // namespace vormand
