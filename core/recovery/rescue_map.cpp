// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/rescue_map.h"

#include <QList>

#include <algorithm>

namespace vormand {

namespace {

// The five block statuses a mapfile may use; only block lines are checked against them, not the
// header's current status.
bool KnownStatus(char c) { return c == '?' || c == '*' || c == '/' || c == '-' || c == '+'; }

// Base 0 lets the prefix choose the base: "0x10" reads as 16, "010" as 8, "10" as 10. A negative
// value counts as unreadable.
bool ParseNumber(const QByteArray& field, qint64& out) {
    bool ok = false;
    // ddrescue writes hexadecimal; decimal and octal are read as strtoll would.
    out = field.toLongLong(&ok, 0);
    return ok && out >= 0;
}

// Pads the upper-case digits with zeros up to width after "0x": Hex(4096, 8) gives "0x00001000". A
// longer value keeps all its digits.
QByteArray Hex(qint64 value, int width) {
    return QByteArrayLiteral("0x") + QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}

}  // namespace

// A negative size becomes 0, and a map of size 0 holds no blocks at all.
RescueMap::RescueMap(qint64 size) : size_(std::max<qint64>(size, 0)) {
    if (size_ > 0) blocks_[0] = {0, size_, RescueStatus::NonTried};
}

// The first line that is neither empty nor a comment is the status line; every later one is a
// block that must begin where the previous one ended, the first at 0. Because the map starts as
// one non-tried block over size, any tail the file does not list stays non-tried.
std::optional<RescueMap> RescueMap::Parse(const QByteArray& text, qint64 size, QString* error) {
    auto fail = [&](const char* why) -> std::optional<RescueMap> {
        if (error) *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    RescueMap map(size);
    bool haveCurrent = false;
    qint64 expected = 0;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (!haveCurrent) {
            qint64 pos = 0;
            if (fields.size() < 2 || !ParseNumber(fields[0], pos) || fields[1].size() != 1)
                return fail("no status line");
            map.currentPos = pos;
            map.currentStatus = fields[1][0];
            // A missing or unreadable pass (toInt gives 0), or one below 1, becomes 1.
            if (fields.size() >= 3) map.currentPass = std::max(1, fields[2].toInt());
            haveCurrent = true;
            continue;
        }
        qint64 pos = 0, length = 0;
        if (fields.size() < 3 || !ParseNumber(fields[0], pos) || !ParseNumber(fields[1], length) ||
            fields[2].size() != 1 || !KnownStatus(fields[2][0]))
            return fail("a block line is not pos size status");
        if (pos != expected) return fail("blocks overlap or leave a gap");
        // Written as size - pos so that pos + length cannot overflow; pos equals expected, which
        // never exceeds size.
        if (length > size - pos) return fail("a block runs past the end of the source");
        // The cast is exact because each RescueStatus value is its mapfile character. Zero-length
        // blocks are accepted but mark nothing.
        if (length > 0) map.Set(pos, length, static_cast<RescueStatus>(fields[2][0]));
        expected = pos + length;
    }
    if (!haveCurrent) return fail("no status line");
    return map;
}

QByteArray RescueMap::Text(const QString& createdBy, const QString& commandLine) const {
    QByteArray out;
    // Newlines in the name are replaced so the header stays one comment line that a parser skips.
    out += "# Mapfile. Created by " + createdBy.toUtf8().replace('\n', ' ') + "\n";
    out += "# Command line: " + commandLine.toUtf8().replace('\n', ' ') + "\n";
    out += "# current_pos  current_status  current_pass\n";
    out += Hex(currentPos, 8) + "     " + currentStatus + "               " + QByteArray::number(currentPass) + "\n";
    out += "#      pos        size  status\n";
    for (const RescueBlock& block : Blocks())
        out += Hex(block.pos, 8) + "  " + Hex(block.size, 8) + "  " + static_cast<char>(block.status) + "\n";
    return out;
}

// Cuts the block that contains at into two, so that at becomes a key. Since key 0 always exists,
// upper_bound(at) is never begin. Example: {0, 100} split at 40 gives {0, 40} and {40, 60}.
void RescueMap::Split(qint64 at) {
    if (at <= 0 || at >= size_) return;
    auto it = blocks_.upper_bound(at);
    --it;
    RescueBlock& block = it->second;
    if (block.pos == at) return;
    const RescueBlock tail{at, block.pos + block.size - at, block.status};
    block.size = at - block.pos;
    blocks_.emplace(at, tail);
}

void RescueMap::Set(qint64 pos, qint64 length, RescueStatus status) {
    pos = std::clamp<qint64>(pos, 0, size_);
    length = std::clamp<qint64>(length, 0, size_ - pos);
    if (length == 0) return;
    // After both splits the range is covered exactly by whole blocks, which are erased and
    // replaced by one. Example: size 100, all '?', Set(40, 20, '+') leaves ? 0-40, + 40-60, ?
    // 60-100.
    Split(pos);
    Split(pos + length);
    blocks_.erase(blocks_.lower_bound(pos), blocks_.lower_bound(pos + length));
    auto it = blocks_.emplace(pos, RescueBlock{pos, length, status}).first;
    // Merge with the neighbours of the same status.
    if (auto next = std::next(it); next != blocks_.end() && next->second.status == status) {
        it->second.size += next->second.size;
        blocks_.erase(next);
    }
    if (it != blocks_.begin()) {
        auto previous = std::prev(it);
        if (previous->second.status == status) {
            previous->second.size += it->second.size;
            blocks_.erase(it);
        }
    }
}

std::vector<RescueBlock> RescueMap::Blocks() const {
    std::vector<RescueBlock> out;
    out.reserve(blocks_.size());
    for (const auto& [pos, block] : blocks_) out.push_back(block);
    return out;
}

std::vector<RescueBlock> RescueMap::Blocks(RescueStatus status) const {
    std::vector<RescueBlock> out;
    for (const auto& [pos, block] : blocks_)
        if (block.status == status) out.push_back(block);
    return out;
}

qint64 RescueMap::Bytes(RescueStatus status) const {
    qint64 total = 0;
    for (const auto& [pos, block] : blocks_)
        if (block.status == status) total += block.size;
    return total;
}

// Counts runs of adjacent non-trimmed, non-scraped or bad-sector blocks; non-tried and finished
// blocks end a run. Example: '-', '/', '+', '*' gives 2.
int RescueMap::ErrorAreas() const {
    int areas = 0;
    bool inArea = false;
    for (const auto& [pos, block] : blocks_) {
        const bool failed = block.status == RescueStatus::NonTrimmed || block.status == RescueStatus::NonScraped ||
                            block.status == RescueStatus::BadSector;
        if (failed && !inArea) ++areas;
        inArea = failed;
    }
    return areas;
}

// Because blocks are contiguous, any two unfinished neighbours join. Example: ? 0-10, - 10-20, +
// 20-30, * 30-40 gives (0, 20) and (30, 10).
std::vector<std::pair<qint64, qint64>> RescueMap::UnreadRanges() const {
    std::vector<std::pair<qint64, qint64>> out;
    for (const auto& [pos, block] : blocks_) {
        if (block.status == RescueStatus::Finished || block.size <= 0) continue;
        // Neighbours of different unread statuses make one run.
        if (!out.empty() && out.back().first + out.back().second == pos)
            out.back().second += block.size;
        else
            out.emplace_back(pos, block.size);
    }
    return out;
}

bool RescueMap::TouchesUnread(qint64 pos, qint64 length) const {
    if (length <= 0 || pos >= size_) return false;
    // Steps back to the block that contains pos, then checks each block that begins before pos +
    // length.
    auto it = blocks_.upper_bound(pos);
    if (it != blocks_.begin()) --it;
    for (; it != blocks_.end() && it->second.pos < pos + length; ++it)
        if (it->second.status != RescueStatus::Finished && it->second.pos + it->second.size > pos) return true;
    return false;
}

}  // namespace vormand
