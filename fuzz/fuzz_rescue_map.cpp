// SPDX-License-Identifier: GPL-3.0-or-later
// The mapfile reader on arbitrary text, against sources of several sizes:
// what it accepts covers the source exactly, writes back to the same map,
// and answers "was this read" as its blocks say.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/recovery/rescue_map.h"

using namespace vormand;

namespace {

bool SameBlocks(const std::vector<RescueBlock>& a, const std::vector<RescueBlock>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].pos != b[i].pos || a[i].size != b[i].size || a[i].status != b[i].status) return false;
    return true;
}

void Check(const QByteArray& text, qint64 sourceSize) {
    const std::optional<RescueMap> map = RescueMap::Parse(text, sourceSize);
    if (!map) return;
    if (map->Size() != sourceSize) __builtin_trap();
    const std::vector<RescueBlock> blocks = map->Blocks();
    qint64 end = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const RescueBlock& block = blocks[i];
        // Contiguous, never empty, neighbours merged.
        if (block.pos != end || block.size <= 0) __builtin_trap();
        if (i > 0 && blocks[i - 1].status == block.status) __builtin_trap();
        if (map->TouchesUnread(block.pos, block.size) != (block.status != RescueStatus::Finished)) __builtin_trap();
        end += block.size;
    }
    if (end != sourceSize) __builtin_trap();

    const std::optional<RescueMap> again = RescueMap::Parse(map->Text(QStringLiteral("fuzz"), QString()), sourceSize);
    if (!again || !SameBlocks(blocks, again->Blocks())) __builtin_trap();
    if (again->currentPos != map->currentPos || again->currentStatus != map->currentStatus ||
        again->currentPass != map->currentPass)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const qint64 sourceSize : {qint64(0), qint64(size) * 512, qint64(1) << 40, std::numeric_limits<qint64>::max()})
        Check(text, sourceSize);
    return 0;
}
