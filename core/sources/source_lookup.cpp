// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/source_lookup.h"

#include <QFileInfo>

namespace vormand {

using namespace Qt::StringLiterals;

QString ResolveSource(const QString& text, const DriveEnumerator& drives) {
    // An existing relative path, such as a file named "sdb1" in the working directory, is taken
    // before the sysfs kernel-name lookup.
    if (text.isEmpty() || QFileInfo::exists(text) || text.contains(u'/')) return text;
    if (QFileInfo::exists(drives.sysfsRoot + u'/' + text + u"/size"_s))
        return drives.devRoot + u'/' + text;
    QString found;
    for (const DriveInfo& drive : drives.FillDriveList()) {
        if (drive.label != text) continue;
        // A second drive carrying the same label makes it ambiguous, so the text comes back as
        // given at once.
        if (!found.isEmpty()) return text;
        found = drive.device;
    }
    return found.isEmpty() ? text : found;
}

}  // namespace vormand
