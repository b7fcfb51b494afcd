// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/version.h"

namespace vormand {

// Only this file gets the build's version, so a new version recompiles one file.
QString OwnVersion() { return QStringLiteral(VORMAND_VERSION); }

}  // namespace vormand
