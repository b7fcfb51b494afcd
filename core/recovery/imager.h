// SPDX-License-Identifier: GPL-3.0-or-later
// Copying a failing card into an image file before anything else reads it:
// the good areas first in large blocks, then the areas that failed in ever
// smaller reads, then retries of the bad sectors. Unreadable sectors stay
// zeros in the image and are listed in IMAGE.map (GNU ddrescue's mapfile
// format), so a stopped copy resumes where it was, here or with ddrescue.
// The source is opened read-only and never written.
#pragma once

#include "core/recovery/rescue_map.h"
#include "core/sources/udisks.h"
#include "core/sources/write_gate.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

namespace vormand {

struct ImagingOptions {
    qint64 copyBlock = 4 << 20;  // bytes per read while copying good areas
    int retries = 1;             // passes over the bad sectors at the end
    bool useUDisks = true;       // open a device this user may not read through UDisks2
    bool targetConfirmed = false;  // the user said yes where the gate asks
    QString createdBy = QStringLiteral("vormand-cli");  // the program named in the map's header
    QString commandLine;         // written into the map's header
    // Asked before every read besides Cancel (a signal handler's flag).
    std::function<bool()> stopRequested;
};

enum class ImagingPhase { Copying, Trimming, Scraping, Retrying, Done };

struct ImagingProgress {
    ImagingPhase phase = ImagingPhase::Copying;
    qint64 size = 0;
    qint64 rescued = 0;   // bytes read
    qint64 bad = 0;       // bytes in bad sectors or failed areas
    int errorAreas = 0;
    double bytesPerSecond = 0;
    qint64 remainingMs = -1;  // -1: not known yet
    int Percent() const;
};

enum class ImagingEnd {
    Finished,          // every sector read or tried (bad ones listed in the map)
    Interrupted,       // stopped: image and map resume from here
    SourceNotFound,
    NotAVolume,        // neither a block device nor a regular file: refused unopened
    SourceDenied,      // no right to read it, and UDisks2 could not help
    UDisksRefused,     // polkit said no
    SourceUnreadable,  // any other failure to open or size it
    TargetOnSource,    // the image would be written onto the source
    TargetMaybeOnSource,  // the gate asks and nobody said yes
    ImageExists,       // an image without its map: never overwritten
    MapUnreadable,     // a map beside the image that is not one for this source
    CannotCreateImage,
    WriteFailed,
};

struct ImagingResult {
    ImagingEnd end = ImagingEnd::Finished;
    int systemError = 0;
    bool resumed = false;
    ImagingProgress progress;
    QString detail;
};

// The map's path for an image: IMAGE.map.
QString MapPathFor(const QString& imagePath);
// The write gate's answer for an image at path: Refuse on the source itself
// or a file system it holds, Ask where that cannot be told. The one
// question the copy asks before it creates anything.
GateVerdict ImageTargetVerdict(const QString& image, const QString& source);
// A file name for the image of a card: its label or device name and the
// date, safe as one path component ("CARD-2026-12-13.img").
QString ImageFileName(const QString& label, const QString& device, const QDate& date);
// Why a copy did not finish, in the user's language.
QString ImagingFailureText(const ImagingResult& result, const QString& source, const QString& image);
// The progress line; until a rate is known it says so instead of "0 B/s".
QString ImagingProgressText(const ImagingProgress& progress);
// What a stopped copy left and how it goes on.
QString ImagingStoppedText(const QString& image);

class Imager {
public:
    // Blocks until done, stopped or failed; progress is called about twice
    // a second. Cancel() from any thread stops at the next read.
    ImagingResult Run(const QString& source, const QString& image, const ImagingOptions& options,
                      const std::function<void(const ImagingProgress&)>& progress = {});
    void Cancel() { cancelled_.store(true); }

private:
    std::atomic<bool> cancelled_{false};
};

// The wizard's side: the copy on a worker thread, progress and the end as
// queued signals.
class ImagingSession : public QObject {
    Q_OBJECT
public:
    explicit ImagingSession(QObject* parent = nullptr);
    ~ImagingSession() override;
    void Start(const QString& source, const QString& image, const ImagingOptions& options = {});
    void Cancel();
    bool Running() const;

signals:
    void progress(const vormand::ImagingProgress& progress);
    void finished(const vormand::ImagingResult& result);

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace vormand

Q_DECLARE_METATYPE(vormand::ImagingProgress)
Q_DECLARE_METATYPE(vormand::ImagingResult)
