// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/pre_selection.h"

namespace kolvex {

PreSelection::PreSelection(int32_t kind) : kind_(kind) {
    // The filter works only when every entry of the kind tests its first
    // byte; otherwise every cluster goes through the full walk.
    bool every_entry_tests_first_byte = true;
    for (size_t i = 0; const FileTypeEntry* entry = FileTypeTable::Entry(i); ++i) {
        for (const SignatureCheck& check : entry->checks) {
            const size_t end = size_t(check.offset) + check.bytes.size();
            if (end > longest_check_end_) longest_check_end_ = end;
        }
        if (entry->kind != kind_) continue;
        bool tests_first_byte = false;
        for (const SignatureCheck& check : entry->checks) {
            if (check.offset == 0 && !check.bytes.empty()) {
                first_bytes_.add(uint8_t(check.bytes[0]));
                tests_first_byte = true;
            }
        }
        if (!tests_first_byte) every_entry_tests_first_byte = false;
    }
    filter_ready_ = every_entry_tests_first_byte;
}

}  // namespace kolvex
