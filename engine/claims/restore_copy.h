// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a found file's bytes into its target, the same for every
// file system.
#pragma once

#include <cstdint>

#include "contract/found_file.h"
#include "io/restore_target.h"
#include "io/stream.h"

namespace kolvex {

// The step named when a restore writes a file that is not whole.
constexpr const char* kNotWholeStep =
        "confirm the file is whole: parts of it are overwritten, missing or not its own";

// Copies size bytes from in (read front to back) into out and closes it.
// A read that ends early, or a file not whole (whole false), leaves the
// bytes read so far, cut where they end, and fails: 1392 when the reading
// itself succeeded, else the reading's error. Only a whole file gets the
// modification time the volume kept.
bool CopyToTarget(Stream& in, uint64_t size, RestoreTarget& out, const FileTime& modified,
                  bool whole);

}  // namespace kolvex
