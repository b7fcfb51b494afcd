// SPDX-License-Identifier: GPL-3.0-or-later
// Persisted delivery values, and the passwords kept out of the settings
// file: in the secret store when one answers (run under
// tests/servers/with-keyring.sh), not at all when none does.
#include "core/net/delivery_settings.h"
#include "core/net/disc_burner.h"
#include "core/net/secret_store.h"
#include "qt_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

namespace vormand {
namespace {

// A fixed date keeps the derived defaults predictable, e.g. the folder "RestoredFiles13122026"
// checked at the end.
const QDate kToday(2026, 12, 13);

// Waits in the test's own event loop for a call that answers through done.
template <typename T, typename Call>
std::optional<T> Answer(Call call) {
    std::optional<T> answer;
    QEventLoop loop;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    call([&](const T& value) {
        answer = value;
        loop.quit();
    });
    if (!answer) loop.exec();
    return answer;
}

// The result is expected to be true exactly when a secret store answers, i.e. under the keyring
// run.
std::optional<bool> SavePasswords(const FtpSettings& s, QObject* context) {
    return Answer<bool>([&](auto done) { SaveFtpPasswords(s, context, done); });
}

// Returns the FTP password and the proxy password as a pair, in that order.
std::optional<std::pair<QString, QString>> LoadPasswords(const FtpSettings& s, QObject* context) {
    return Answer<std::pair<QString, QString>>([&](auto done) {
        LoadFtpPasswords(s, context, [done](const QString& a, const QString& b) { done(std::make_pair(a, b)); });
    });
}

class DeliverySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = CoreApplicationIfNone();
        // Every expectation about the secret store switches on whether this variable is set.
        keyring_ = qEnvironmentVariableIsSet("VORMAND_KEYRING_TEST");
        // Without the test keyring no store may answer: not the user's own.
        if (!keyring_) qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        path_ = dir_.filePath(QStringLiteral("settings.ini"));
    }
    QByteArray FileText() {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<QCoreApplication> app_;
    QTemporaryDir dir_;
    QString path_;
    bool keyring_ = false;
};

TEST_F(DeliverySettingsTest, FtpValuesRoundTripWithoutPasswordsInTheFile) {
    FtpSettings s;
    s.host = QStringLiteral("ftp.example.org");
    s.port = QStringLiteral("2121");
    s.user = QStringLiteral("ivan");
    s.password = QStringLiteral("Пароль-123");
    s.savePassword = true;
    s.saveProxyPassword = true;
    s.proxyEnabled = true;
    s.proxyHost = QStringLiteral("proxy");
    s.proxyPort = 1080;
    s.proxyPassword = QStringLiteral("proxy-secret");
    s.folder = DefaultFtpFolder(kToday);
    QObject context;
    {
        QSettings store(path_, QSettings::IniFormat);
        SaveFtpSettings(store, s, kToday);
        EXPECT_EQ(SavePasswords(s, &context), keyring_);
    }
    const QByteArray text = FileText();
    // Checks the raw text for the password as UTF-8 and for the percent-encoded form of its
    // Cyrillic part, plus the proxy password.
    EXPECT_FALSE(text.contains(s.password.toUtf8()) || text.contains("proxy-secret") ||
                 text.contains(QByteArray("Пароль").toPercentEncoding()));
    EXPECT_FALSE(text.contains(DefaultFtpFolder(kToday).toUtf8())) << "the default folder is not stored";
    QSettings store(path_, QSettings::IniFormat);
    FtpSettings back = LoadFtpSettings(store, kToday);
    EXPECT_EQ(back.host, s.host);
    EXPECT_EQ(back.port, s.port);
    EXPECT_EQ(back.proxyPort, 1080);
    EXPECT_TRUE(back.proxyEnabled && back.savePassword);
    // The default folder is not stored, yet loading yields it back, derived from the same date.
    EXPECT_EQ(back.folder, DefaultFtpFolder(kToday));
    // Passwords never come back from the file; they come only from the secret store.
    EXPECT_TRUE(back.password.isEmpty() && back.proxyPassword.isEmpty());
    const auto passwords = LoadPasswords(back, &context);
    ASSERT_TRUE(passwords);
    // With no store answering, both passwords load as empty strings.
    EXPECT_EQ(passwords->first, keyring_ ? s.password : QString());
    EXPECT_EQ(passwords->second, keyring_ ? s.proxyPassword : QString());

    // Not to be remembered any more: gone from the store too.
    s.savePassword = false;
    // A non-default folder is stored and must load back as given.
    s.folder = QStringLiteral("Мои файлы");
    SaveFtpSettings(store, s, kToday);
    EXPECT_EQ(SavePasswords(s, &context), keyring_);
    back = LoadFtpSettings(store, kToday);
    EXPECT_EQ(back.folder, QStringLiteral("Мои файлы"));
    // The outer optional being set means the store answered; an inner nullopt means no
    // "FTPPassword" entry is left.
    const auto secret = Answer<std::optional<QString>>(
        [&](auto done) { ReadSecret(QStringLiteral("FTPPassword"), &context, done); });
    ASSERT_TRUE(secret);
    EXPECT_EQ(*secret, std::nullopt);
    back.savePassword = true;
    // Turning savePassword back on finds nothing to load.
    EXPECT_EQ(LoadPasswords(back, &context)->first, QString());

    // An answer for a caller that is gone is dropped.
    auto gone = std::make_unique<QObject>();
    bool called = false;
    // The context is destroyed before the store can answer, so the callback must never run.
    LoadFtpPasswords(back, gone.get(), [&](const QString&, const QString&) { called = true; });
    gone.reset();
    QEventLoop settle;
    // Waits longer when a real keyring is answering, 1.5 s against 300 ms.
    QTimer::singleShot(keyring_ ? 1500 : 300, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_FALSE(called);
}

TEST_F(DeliverySettingsTest, DiscValuesAndDefaults) {
    {
        QSettings store(path_, QSettings::IniFormat);
        // With nothing stored, the device index is -1.
        EXPECT_EQ(LoadDiscSettings(store).device, -1);
        SaveDiscSettings(store, {5, DefaultVolumeLabel(kToday), QStringLiteral("Фото")}, kToday);
    }
    QSettings store(path_, QSettings::IniFormat);
    const DiscSettings back = LoadDiscSettings(store);
    EXPECT_EQ(back.device, 5);
    EXPECT_TRUE(back.volume.isEmpty()) << "the default label is not stored";
    EXPECT_EQ(back.folder, QStringLiteral("Фото"));
    // A stored index of 5 with 2 devices becomes 1, the last; -1 becomes 0, the first; with no
    // devices the result is -1.
    EXPECT_EQ(ClampedDevice(5, 2), 1);
    EXPECT_EQ(ClampedDevice(-1, 2), 0);
    EXPECT_EQ(ClampedDevice(0, 0), -1);
    // Both kinds of slash are removed, so "a/b\c" becomes "abc", one directory name.
    EXPECT_EQ(SingleDirectoryName(QStringLiteral("a/b\\c")), QStringLiteral("abc"));
    EXPECT_EQ(DefaultFtpFolder(kToday), QStringLiteral("RestoredFiles13122026"));
}

}  // namespace
}  // namespace vormand
