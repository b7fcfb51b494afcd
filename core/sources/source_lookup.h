// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the source a user names: a path, a block device's kernel name or
// a volume label of the drive list.
#pragma once

#include "core/sources/drives.h"

#include <QString>

namespace vormand {

// The path to scan for text. An existing path (or anything with a "/") is
// taken as it is; a kernel name ("sdb1") becomes its device node; a label
// that exactly one listed drive carries becomes that drive's device.
// Anything else, an ambiguous label included, comes back unchanged so that
// the source check reports it.
QString ResolveSource(const QString& text, const DriveEnumerator& drives);

}  // namespace vormand
