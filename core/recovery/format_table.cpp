// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/format_table.h"

#include <kolvex.h>

#include <QHash>

namespace vormand {

const std::vector<KnownFormat>& KnownFormats() {
    // Built once, on the first call, from the engine's format table; an index the engine does not
    // fill is skipped, and extension lists are split at spaces with empty pieces dropped. The
    // vector never changes afterwards, so pointers into it stay valid.
    static const std::vector<KnownFormat> formats = [] {
        std::vector<KnownFormat> out;
        const uint32_t count = KolvexGetFormatCount();
        for (uint32_t i = 0; i < count; ++i) {
            KolvexFormat f{};
            if (!KolvexGetFormat(i, &f)) continue;
            out.push_back({QString::fromUtf8(f.name),
                           QString::fromUtf8(f.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts),
                           QString::fromUtf8(f.family), QString::fromUtf8(f.icon), f.group, f.preview});
        }
        return out;
    }();
    return formats;
}

const KnownFormat* KnownFormatOf(const QString& extension) {
    static const QHash<QString, const KnownFormat*> byExtension = [] {
        QHash<QString, const KnownFormat*> index;
        for (const KnownFormat& format : KnownFormats())
            for (const QString& ext : format.extensions)
                if (!index.contains(ext)) index.insert(ext, &format);
        return index;
    }();
    // The query is upper-cased to match the stored extensions.
    return byExtension.value(extension.toUpper(), nullptr);
}

}  // namespace vormand
