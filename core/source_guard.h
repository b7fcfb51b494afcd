// Whether a restore target lies on the volume being scanned. Writing there
// can overwrite the very clusters the deleted files still occupy, so the
// question is answered before anything at all is created at the target (not
// even the dated folder or EnsureWritableFolder's probe file).
#pragma once

#include "core/string_ids.h"
#include "core/string_table.h"

#include <QString>

namespace vormand {

// True when files written below target would land on source:
// - source is a block device and the target's file system sits on it, on a
//   partition of it, on the disk holding it, or on a device stacked on any
//   of those (device mapper, md: slaves/), including a loop device whose
//   backing file lies on it;
// - source is an image file and the target's file system is that image
//   mounted through a loop device (a target beside the image, on the file
//   system holding it, is fine).
// FUSE mounts (ntfs-3g) are traced to their device through
// /proc/self/mountinfo. target need not exist: its nearest existing
// ancestor decides. Reads only; creates nothing.
bool TargetIsOnSource(const QString& target, const QString& source);

// The window asks this as a warning with Yes and No, No being the default;
// only Yes goes on with the restore there.
inline constexpr StringId kRestoreOnSourceQuestion = StringId::MSG_QUE_RESTORE_ON_SOURCE;

}  // namespace vormand
