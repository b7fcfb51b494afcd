// SPDX-License-Identifier: GPL-3.0-or-later
// The one write gate: every file or folder the program creates outside its
// settings is first asked about here. Writing onto the volume being scanned
// can overwrite the very clusters the deleted files still occupy (even an
// empty folder takes a directory slot), so the question comes before
// anything at all is created at the target.
//
// The source is resolved once, when the gate is made: a block device (and
// the disk holding it, and what a loop device reads), a partition of a disk
// or image named "DISK/pN", an image file. A target is traced to what its
// file system writes to: kernel mounts by their device, FUSE mounts through
// /proc/self/mountinfo, loop devices to their backing files (with offset and
// size), stacked devices to the devices below them. Where the two meet, the
// target is on the source. A FUSE mount whose source cannot be traced (such
// as fusefat, which names itself there) may be on the source: Unknown.
#pragma once

#include "core/texts/string_ids.h"
#include "core/texts/string_table.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <sys/types.h>

namespace vormand {

// The mount type of the file system that holds path ("ext4", "vfat",
// "fuse.fusefat" ...), from its nearest existing ancestor; empty when unknown.
QString FileSystemTypeAt(const QString& path);

enum class Placement { NotOnSource, OnSource, Unknown };

// What is about to be created; each kind has one decision.
enum class WriteKind {
    RestoreFolder,   // the folder the user chose for a restore (window and --to)
    DeliveryFolder,  // the working folder the disc and FTP targets restore into
    PreviewCopy,     // a temporary copy the preview shows or plays
    RestoreNow,      // one file saved from the preview under a chosen name
    WorkingFolder,   // the dated working folder itself
    LogFolder,       // the daily log and the crash report beside it
    ImageFile,       // an image of the source and its map: never on the source
};

enum class GateVerdict {
    Write,   // not on the source: go ahead
    Ask,     // on the source or maybe: ask kRestoreOnSourceQuestion, default No
    Refuse,  // never there, and not worth a question (the log)
};

// One byte range of a device or file; length < 0: to its end.
struct SourceExtent {
    bool isFile = false;  // an image file (dev, ino) rather than a block device (rdev)
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 offset = 0;
    qint64 length = -1;
    bool Overlaps(const SourceExtent& other) const;
};

class WriteGate {
public:
    // No source: nothing is on it.
    WriteGate() = default;
    // source: a device, an image file or "DISK/pN".
    explicit WriteGate(const QString& source);

    const QString& Source() const { return source_; }
    // Where files written below target would land. target need not exist:
    // its nearest existing ancestor decides. Reads only; creates nothing.
    Placement Where(const QString& target) const;
    // The decision for kind at target; an Ask the user has answered Yes to
    // for this kind and folder (Confirm) becomes Write.
    GateVerdict Check(WriteKind kind, const QString& target) const;
    // The user said Yes to writing kind at target: later checks of the same
    // kind below the same folder do not ask again (preview copies).
    void Confirm(WriteKind kind, const QString& target);

    // The extents the source occupies (tests and diagnostics).
    const std::vector<SourceExtent>& Extents() const { return extents_; }

private:
    QString source_;
    std::vector<SourceExtent> extents_;
    struct Confirmed {
        WriteKind kind;
        QString folder;
    };
    std::vector<Confirmed> confirmed_;
};

// The decision table: what each kind does where.
GateVerdict DecideWrite(WriteKind kind, Placement placement);

// The gate of the source being scanned, for the program's own writes that
// are not asked about (the log). Set when a scan starts; empty before.
void SetScanSource(const QString& source);
std::shared_ptr<const WriteGate> ScanSourceGate();
// Goes up by one with every SetScanSource (cheap to poll).
quint64 ScanSourceGeneration();

// The question asked for Ask: a warning with Yes and No, No the default;
// only Yes goes on.
inline constexpr StringId kRestoreOnSourceQuestion = StringId::MSG_QUE_RESTORE_ON_SOURCE;

// The program's own working folder: made by the program with mode 0700, or
// one that is already the user's own folder (not a link, owned by this user;
// its mode is tightened to 0700). Missing parents are made as usual. False
// when it cannot be made or is someone else's.
bool EnsureOwnFolder(const QString& folder);

// The record of what the program created in a working folder, kept in a
// small file there so that a later run also knows. Only recorded entries
// are ever deleted, and only while they are still the very file recorded.
class FolderManifest {
public:
    explicit FolderManifest(QString folder);
    const QString& Folder() const { return folder_; }
    // path: a file or folder below Folder() the program has just created.
    void Record(const QString& path) const;
    // Deletes the recorded entries that are still the ones recorded (folders
    // only when empty), then the record, then the folder when nothing else is
    // left in it. Nothing of anyone else's is touched.
    void ClearRecorded() const;
    // Recorded paths below the folder, relative to it.
    QStringList Recorded() const;
    // Whether the folder holds a record at all.
    bool Exists() const;
    // The recorded entries directly in the folder that are still the very
    // ones recorded (a file put in the place of one is not), by name.
    QStringList Owned() const;

    static QString FileName();

private:
    QString folder_;
};

}  // namespace vormand
