// SPDX-License-Identifier: GPL-3.0-or-later
// What an image copy has read so far, in GNU ddrescue's mapfile format, so
// that a copy can be resumed by this program or by ddrescue, and the map read
// by the tools of the field.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace vormand {

// A block's state, as the mapfile writes it.
enum class RescueStatus : char {
    NonTried = '?',
    NonTrimmed = '*',   // a large read failed somewhere inside
    NonScraped = '/',   // the edges are read, the middle not yet
    BadSector = '-',    // read sector by sector and failed
    Finished = '+',
};

struct RescueBlock {
    qint64 pos = 0;
    qint64 size = 0;
    RescueStatus status = RescueStatus::NonTried;
};

class RescueMap {
public:
    RescueMap() = default;
    // One non-tried block over the whole source.
    explicit RescueMap(qint64 size);

    // Reads a mapfile. Nothing (error set) when it is not one, or when its
    // blocks overlap, leave gaps or run past size. Blocks it does not cover
    // up to size are non-tried.
    static std::optional<RescueMap> Parse(const QByteArray& text, qint64 size, QString* error = nullptr);
    // The mapfile text; createdBy and commandLine go into its header comment.
    QByteArray Text(const QString& createdBy, const QString& commandLine) const;

    qint64 Size() const { return size_; }
    // Marks [pos, pos + length) with status.
    void Set(qint64 pos, qint64 length, RescueStatus status);
    // The blocks in order, neighbours of the same status merged.
    std::vector<RescueBlock> Blocks() const;
    std::vector<RescueBlock> Blocks(RescueStatus status) const;
    // Bytes with this status.
    qint64 Bytes(RescueStatus status) const;
    // Runs of blocks that are not finished (the "bad areas" a user is told of).
    int ErrorAreas() const;
    // Whether any byte of [pos, pos + length) was never read.
    bool TouchesUnread(qint64 pos, qint64 length) const;
    // The (pos, size) runs never read (every status but finished), in order.
    std::vector<std::pair<qint64, qint64>> UnreadRanges() const;

    // The current position, status and pass the header line keeps.
    qint64 currentPos = 0;
    char currentStatus = '?';
    int currentPass = 1;

private:
    void Split(qint64 at);
    qint64 size_ = 0;
    std::map<qint64, RescueBlock> blocks_;  // by pos; contiguous from 0 to size_
};

}  // namespace vormand
