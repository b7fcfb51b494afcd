// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/upward.h"
#include "platform/byte_view.h"
