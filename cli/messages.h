// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line program's texts: the string table's CLI_... entries.
#pragma once

#include "core/texts/string_table.h"
#include "core/texts/texts.h"

#include <QString>

namespace vormand::cli {

// A text as the terminal wants it: line breaks as LF.
inline QString Tr(StringId id) { return ToTerminalText(Str(id)); }

}  // namespace vormand::cli
