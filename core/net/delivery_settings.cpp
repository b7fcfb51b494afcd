// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/delivery_settings.h"

#include "core/net/disc_burner.h"
#include "core/net/secret_store.h"

#include <memory>

namespace vormand {

namespace {

// Reads and writes the FTP and disc delivery settings in a QSettings store, while the two
// passwords are kept out of it in a secret store whose reads and writes answer by callback. Folder
// and label values equal to today's default are stored empty, so a load on a later day gives a
// fresh date-based default. The password helpers count outstanding answers in a shared Pending
// object and call done once every expected reply has arrived.
const QString kFtpPassword = QStringLiteral("FTPPassword");
const QString kProxyPassword = QStringLiteral("FTPProxyPas");

QString Trimmed(QSettings& store, const QString& key) { return store.value(key).toString().trimmed(); }

}  // namespace

QString DefaultFtpFolder(const QDate& today) {
    // The date is written as two-digit day, two-digit month and four-digit year, with no
    // separators.
    return QStringLiteral("RestoredFiles") + today.toString(QStringLiteral("ddMMyyyy"));
}

// Every slash and backslash is removed, so "a/b" becomes "ab" and the name stays a single
// directory level.
QString SingleDirectoryName(const QString& text) {
    QString name = text;
    name.remove(u'\\');
    name.remove(u'/');
    return name;
}

FtpSettings LoadFtpSettings(QSettings& store, const QDate& today) {
    FtpSettings s;
    // Host and port are overwritten only when their keys exist, so FtpSettings' own defaults stay
    // otherwise.
    if (store.contains(QStringLiteral("FTPHost"))) s.host = Trimmed(store, QStringLiteral("FTPHost"));
    if (store.contains(QStringLiteral("FTPPort"))) s.port = Trimmed(store, QStringLiteral("FTPPort"));
    s.user = Trimmed(store, QStringLiteral("FTPUserName"));
    s.folder = SingleDirectoryName(Trimmed(store, QStringLiteral("FTPDir")));
    s.savePassword = store.value(QStringLiteral("FTPSavePass"), false).toBool();
    s.saveProxyPassword = store.value(QStringLiteral("FTPSaveProxyPass"), false).toBool();
    s.proxyEnabled = store.value(QStringLiteral("FTPProxyEnabled"), false).toBool();
    s.proxyHost = Trimmed(store, QStringLiteral("FTPProxyHost"));
    s.proxyPort = store.value(QStringLiteral("FTPProxyPort"), 0).toInt();
    s.proxyUser = Trimmed(store, QStringLiteral("FTPProxyUser"));
    s.equalName = store.value(QStringLiteral("FTPEqualName"), 0).toInt();
    if (s.folder.isEmpty()) s.folder = DefaultFtpFolder(today);
    return s;
}

void LoadFtpPasswords(const FtpSettings& settings, QObject* context,
                      std::function<void(const QString& password, const QString& proxyPassword)> done) {
    struct Pending {
        int answers = 0;
        QString password;
        QString proxyPassword;
    };
    auto pending = std::make_shared<Pending>();
    // answers counts the reads still due, from 0 to 2; with none due, done runs at once with two
    // empty strings.
    pending->answers = int(settings.savePassword) + int(settings.saveProxyPassword);
    if (pending->answers == 0) {
        done(QString(), QString());
        return;
    }
    // read captures by reference only for the length of the call; the callback copies pending, the
    // member pointer and done, so they outlive this function.
    const auto read = [&](const QString& key, QString Pending::*field) {
        ReadSecret(key, context, [pending, field, done](const std::optional<QString>& secret) {
            (*pending).*field = secret.value_or(QString()).trimmed();
            // Whichever reply arrives last calls done; a missing secret counts as empty.
            if (--pending->answers == 0) done(pending->password, pending->proxyPassword);
        });
    };
    if (settings.savePassword) read(kFtpPassword, &Pending::password);
    if (settings.saveProxyPassword) read(kProxyPassword, &Pending::proxyPassword);
}

void SaveFtpSettings(QSettings& store, const FtpSettings& s, const QDate& today) {
    store.setValue(QStringLiteral("FTPHost"), s.host);
    store.setValue(QStringLiteral("FTPPort"), s.port);
    store.setValue(QStringLiteral("FTPUserName"), s.user);
    // A folder equal to today's default is stored empty.
    store.setValue(QStringLiteral("FTPDir"), s.folder == DefaultFtpFolder(today) ? QString() : s.folder);
    store.setValue(QStringLiteral("FTPSavePass"), s.savePassword);
    store.setValue(QStringLiteral("FTPSaveProxyPass"), s.saveProxyPassword);
    store.setValue(QStringLiteral("FTPProxyEnabled"), s.proxyEnabled);
    store.setValue(QStringLiteral("FTPProxyHost"), s.proxyHost);
    store.setValue(QStringLiteral("FTPProxyPort"), s.proxyPort);
    store.setValue(QStringLiteral("FTPProxyUser"), s.proxyUser);
    store.setValue(QStringLiteral("FTPEqualName"), s.equalName);
    // Whatever an older version left in the file goes.
    store.remove(kFtpPassword);
    store.remove(kProxyPassword);
    store.sync();
}

void SaveFtpPasswords(const FtpSettings& s, QObject* context, std::function<void(bool stored)> done) {
    struct Pending {
        // There are always two answers, because each password is either written or deleted.
        int answers = 2;
        bool stored = true;
    };
    auto pending = std::make_shared<Pending>();
    const auto answered = [pending, done](bool stored) {
        // The result becomes false if either write failed; a deletion always counts as success.
        pending->stored = pending->stored && stored;
        if (--pending->answers == 0) done(pending->stored);
    };
    const auto keep = [&](bool remember, const QString& key, const QString& secret) {
        if (remember && !secret.isEmpty()) {
            WriteSecret(key, secret, context, answered);
        } else {
            DeleteSecret(key, context, [answered] { answered(true); });
        }
    };
    keep(s.savePassword, kFtpPassword, s.password);
    keep(s.saveProxyPassword, kProxyPassword, s.proxyPassword);
}

DiscSettings LoadDiscSettings(QSettings& store) {
    DiscSettings s;
    // The device is -1 when none was ever stored.
    s.device = store.contains(QStringLiteral("DVDDevice")) ? store.value(QStringLiteral("DVDDevice")).toInt() : -1;
    s.volume = Trimmed(store, QStringLiteral("DVDVolume"));
    s.folder = SingleDirectoryName(Trimmed(store, QStringLiteral("DVDFolder")));
    return s;
}

void SaveDiscSettings(QSettings& store, const DiscSettings& s, const QDate& today) {
    store.setValue(QStringLiteral("DVDDevice"), s.device);
    store.setValue(QStringLiteral("DVDVolume"), s.volume == DefaultVolumeLabel(today) ? QString() : s.volume);
    store.setValue(QStringLiteral("DVDFolder"), s.folder == DefaultDiscFolder(today) ? QString() : s.folder);
    store.sync();
}

// Returns -1 with no devices, 0 for an unset stored index, and the last index when the stored one
// is out of range: stored 4 with count 2 gives 1.
int ClampedDevice(int stored, int count) {
    if (count <= 0) return -1;
    if (stored < 0) return 0;
    return stored >= count ? count - 1 : stored;
}

}  // namespace vormand
