// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's table of file formats as core reads it: which extensions a
// format has, its group, the format choice that covers it, its picture and
// how it is previewed. The groups, the format boxes' extension lists, the
// icons and the preview kind all come from here.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace vormand {

struct KnownFormat {
    QString name;
    QStringList extensions;  // upper case; the first is the one the full scan gives
    QString family;          // a format box's key ("jpeg", "raw"); empty when only its group covers it
    QString icon;            // a picture's key ("jpg"); empty for the generic one
    int group = 0;           // KOLVEX_GROUP_*
    int preview = 0;         // KOLVEX_PREVIEW_*
};

const std::vector<KnownFormat>& KnownFormats();
// The format whose extensions hold the extension (any case), or null.
const KnownFormat* KnownFormatOf(const QString& extension);

}  // namespace vormand
