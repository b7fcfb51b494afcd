// SPDX-License-Identifier: GPL-3.0-or-later
// An include that goes up a layer: check-layers must refuse it.
#include "io/stream.h"
#include "fat/geometry.h"
