#include "core/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace vormand {

namespace {

// Runs a job and waits for its answer; a store that never answers counts
// as absent after 10 s.
bool RunJob(QKeychain::Job& job) {
    QEventLoop loop;
    bool answered = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        answered = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!answered) loop.exec();
    return answered && job.error() == QKeychain::NoError;
}

}  // namespace

std::optional<QString> ReadSecret(const QString& key) {
    QKeychain::ReadPasswordJob job(QString::fromLatin1(kSecretService));
    job.setKey(key);
    // Never fall back to a plain-text file.
    job.setInsecureFallback(false);
    if (!RunJob(job)) return std::nullopt;
    return job.textData();
}

bool WriteSecret(const QString& key, const QString& secret) {
    QKeychain::WritePasswordJob job(QString::fromLatin1(kSecretService));
    job.setKey(key);
    job.setInsecureFallback(false);
    job.setTextData(secret);
    return RunJob(job);
}

void DeleteSecret(const QString& key) {
    QKeychain::DeletePasswordJob job(QString::fromLatin1(kSecretService));
    job.setKey(key);
    job.setInsecureFallback(false);
    RunJob(job);
}

}  // namespace vormand
