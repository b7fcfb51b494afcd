// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers the window tests share: file hashes and shell steps that make
// their fixtures with real tools.
#pragma once

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QString>

inline QString Md5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Runs a bash script with -euo pipefail; false (and its stderr logged) when it fails.
inline bool Run(const QString& script) {
    QProcess process;
    process.start(QStringLiteral("bash"),
                  {QStringLiteral("-euo"), QStringLiteral("pipefail"), QStringLiteral("-c"), script});
    process.waitForFinished(300000);
    if (process.exitCode() != 0) qWarning().noquote() << process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
