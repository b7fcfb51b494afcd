// The persisted values of the FTP and disc deliveries. Passwords never go
// into the settings file: they live in the desktop's secret store, and when
// none answers they are not remembered at all.
#pragma once

#include <QDate>
#include <QSettings>
#include <QString>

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

// Passwords come from the secret store (empty when it has none or does not
// answer); the folder is today's default when none is stored.
FtpSettings LoadFtpSettings(QSettings& store, const QDate& today);
// Writes every value; the passwords go to the secret store when they are to
// be remembered and are removed from it otherwise. False when a password
// to be remembered could not be stored (no secret store).
bool SaveFtpSettings(QSettings& store, const FtpSettings& settings, const QDate& today);

DiscSettings LoadDiscSettings(QSettings& store);
void SaveDiscSettings(QSettings& store, const DiscSettings& settings, const QDate& today);
// The stored device index clamped to the list; the first device without one.
int ClampedDevice(int stored, int count);

}  // namespace vormand
