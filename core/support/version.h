// SPDX-License-Identifier: GPL-3.0-or-later
// The program's version, one text for every place that shows or sends it.
#pragma once

#include <QString>

namespace vormand {

// The build's project version ("0.1.0").
QString OwnVersion();

}  // namespace vormand
