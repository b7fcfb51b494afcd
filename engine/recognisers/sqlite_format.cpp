// SPDX-License-Identifier: GPL-3.0-or-later
// SQLite 3 databases: the header's page size times its page count, when the
// count is the one the last writer kept (its change counter matches).
#include "recognisers/format_registry.h"

namespace kolvex {

uint64_t MeasureSqlite(const ClusterContext& context, Measure&) {
    const ByteView& head = context.bytes;
    if (head.size() < 100) return 0;
    const uint32_t field = head.be16(16);
    const uint64_t page_size = field == 1 ? 65536 : field;
    if (page_size < 512 || (page_size & (page_size - 1)) != 0) return 0;
    // Payload fractions are fixed by the format.
    if (head.u8(21) != 64 || head.u8(22) != 32 || head.u8(23) != 32) return 0;
    const uint32_t pages = head.be32(28);
    if (pages == 0 || head.be32(24) != head.be32(92)) return 0;
    const uint64_t size = page_size * pages;
    return size;
}

}  // namespace kolvex
