// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the core tests: fixture paths and readable QStrings.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <ostream>

// gtest prints failing QString values through these overloads, as quoted text rather than raw
// bytes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '{';
    for (const QString& text : list) *out << ' ' << '"' << text.toStdString() << '"';
    *out << " }";
}

// Returns an empty string when KOLVEX_FIXTURES_DIR is unset or the fixture was not generated under
// its fat folder.
inline QString FatFixture(const char* name) {
    const QByteArray root = qgetenv("KOLVEX_FIXTURES_DIR");
    if (root.isEmpty()) return {};
    const QString path = QString::fromLocal8Bit(root) + QStringLiteral("/fat/") + QString::fromUtf8(name);
    return QFile::exists(path) ? path : QString();
}

// Declares var and skips the test when it is empty; GTEST_SKIP returns from the enclosing
// function, so the macro belongs in a test body.
#define REQUIRE_FIXTURE(var, name)                                            \
    const QString var = FatFixture(name);                                     \
    if (var.isEmpty()) GTEST_SKIP() << "fixture " << name << " not generated"
