// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/options.h"

namespace vormand::cli {

int CommandDrives(const Options& options);
int CommandScan(const Options& options);
int CommandRestore(const Options& options);
// image SOURCE IMAGE: a copy of a failing source with its map.
int CommandImage(const Options& options);

}  // namespace vormand::cli
