// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QPointer>
#include <QTimer>

#include <memory>

namespace vormand {

namespace {

// The wait RunJob allows a store before answering false: 10 000 ms after start, a job that has not
// signalled finished is treated as a silent store.
constexpr int kSilentStoreMs = 10000;

// Starts a job; answer runs once, inside the job's finished signal (the job
// deletes itself afterwards) with true, or with false when the store stayed
// silent. A job that never answers is left to its backend.
void RunJob(QKeychain::Job* job, QObject* context, std::function<void(QKeychain::Job*, bool)> answer) {
    // Shared by the finished handler and the timer, so whichever fires first answers and the other
    // returns without calling answer a second time.
    auto answered = std::make_shared<bool>(false);
    // The QPointer becomes null once context is destroyed, which drops the answer. The guarded
    // flag keeps a call made with no context at all answerable.
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    auto once = [answered, guard, guarded, answer](QKeychain::Job* j, bool inTime) {
        if (*answered) return;
        *answered = true;
        if (!guarded || guard) answer(j, inTime);
    };
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text file
    QObject::connect(job, &QKeychain::Job::finished, job, [once, job] { once(job, true); });
    // With a context, the timer lives on it and dies with it. Without one, it lives on the job,
    // and Qt drops the timed call if the job has already deleted itself after finishing.
    QTimer::singleShot(kSilentStoreMs, context ? context : job, [once] { once(nullptr, false); });
    job->start();
}

}  // namespace

void ReadSecret(const QString& key, QObject* context, std::function<void(const std::optional<QString>&)> done) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kSecretService));
    job->setKey(key);
    RunJob(job, context, [done](QKeychain::Job* j, bool inTime) {
        // A timed-out answer passes a null job, so inTime must be tested before j is touched.
        if (!inTime || j->error() != QKeychain::NoError) {
            done(std::nullopt);
            return;
        }
        done(static_cast<QKeychain::ReadPasswordJob*>(j)->textData());
    });
}

void WriteSecret(const QString& key, const QString& secret, QObject* context, std::function<void(bool)> done) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kSecretService));
    job->setKey(key);
    job->setTextData(secret);
    RunJob(job, context, [done](QKeychain::Job* j, bool inTime) { done(inTime && j->error() == QKeychain::NoError); });
}

void ProbeSecretStore(QObject* context, std::function<void(bool)> done) {
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kSecretService));
    job->setKey(QStringLiteral("probe"));
    RunJob(job, context, [done](QKeychain::Job* j, bool inTime) {
        // EntryNotFound still proves a store replied; the probe key need not exist.
        done(inTime && (j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound));
    });
}

void DeleteSecret(const QString& key, QObject* context, std::function<void()> done) {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kSecretService));
    job->setKey(key);
    // The job's error and timing are ignored; done only learns that the attempt ended.
    RunJob(job, context, [done](QKeychain::Job*, bool) {
        if (done) done();
    });
}

}  // namespace vormand
