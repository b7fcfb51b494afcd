// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wizard/wizard_rules.h"

#include <algorithm>

namespace vormand {

int GroupCheckState(int checkedMembers, int memberCount) {
    if (checkedMembers <= 0) return 0;
    if (checkedMembers >= memberCount) return 2;
    return 1;
}

SizeRange CorrectSizeRange(SizeRange range, int lastChange) {
    if (range.start >= range.end) {
        if (lastChange == 1)
            range.end = range.start + 1;
        else
            range.start = range.end - 1;
    }
    range.start = std::max(range.start, 0);
    range.end = std::max(range.end, 0);
    // Raising a negative start can leave an empty range (0 to 0).
    if (range.start >= range.end) range.end = range.start + 1;
    return range;
}

}  // namespace vormand
