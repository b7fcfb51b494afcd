// SPDX-License-Identifier: GPL-3.0-or-later
// Running a scan: the engine on a worker thread, progress and time labels,
// cancel, reading every record into the catalogue and the decision what
// follows (results, the full-scan offer, "nothing found").
//
// The pieces (Begin, RunOnWorker, Complete) are shared by the blocking
// RunScan of the command line and by ScanSession (scan_session.h), which
// drives the same steps from a Qt event loop.
#pragma once

#include "core/recovery/catalogue.h"
#include "core/sources/drives.h"
#include "core/recovery/engine_binding.h"
#include "core/recovery/rescue_map.h"
#include "core/support/settings.h"
#include "core/texts/string_table.h"
#include "core/texts/time_texts.h"
#include "core/sources/udisks.h"
#include "core/sources/volume_probe.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>

namespace vormand {

enum class ScanMode { Fast, Full };

// Everything one scan is asked to do.
struct ScanRequest {
    QString source;  // device or image path
    ScanMode mode = ScanMode::Fast;
    // Rebuild the catalogue from the open handle without scanning again.
    bool refilter = false;
    // Admission settings of the options page.
    FormatChoices formats;
    SizeChoice size;
    bool admitAll = false;       // command line "any"
    // Files the full scan found still on the card need no recovery: left
    // out unless the user asks (the command line's --include-live).
    bool admitOnVolume = false;
    bool admitPartitions = false;  // volumes inside a scanned disk
    bool contentNames = true;      // unnamed found files named by what they hold
    bool checkAll = true;        // new entries start marked
    bool showHintPanel = true;   // the full-scan hint of the results page
    bool filterActive = false;   // the filter reset button is visible
    // A full scan stopped by the user still lists what it found so far (the
    // command line's Ctrl-C); otherwise a cancelled scan shows nothing.
    bool keepPartialResults = false;
    // The view the results page shows; thumbnails are filled for large icons.
    ResultsView view = ResultsView::List;
    // 8-bit code page of FAT short names.
    int codePage = kDefaultCodePage;
    // Work out the names' collation order with the catalogue, off the
    // window's thread; without it a sort by name works it out itself.
    bool rankNames = true;
    // A block device this user may not read is opened through UDisks2
    // (polkit may ask for a password) when the daemon knows it.
    bool useUDisks = true;
};

// What the results view is told once a scan has admitted entries.
struct ScanPresentation {
    bool nextEnabled = false;
    QString foundCounts;                // ShowFoundCounts
    bool switchToPreviewOrder = false;  // large icons, ascending, files with preview first
    // Fill the thumbnail view (large icons are, or become, the view); else the list.
    bool fillThumbnails = false;
    bool listOnly = false;          // more than 10 000 entries
    bool sortAfterFill = false;     // refilter: sort again
    bool viewChooserEnabled = true;
    bool showFullScanHint = false;  // "Нашли мало файлов? Попробуйте полный анализ диска..."
};

// How a scan ended, and so what the front end does next.
enum class ScanEnd {
    Results,        // show the results page (also every refilter)
    NothingFound,   // show `message` ("Файлы не найдены."), then the options page
    OfferFullScan,  // ask MSG_INF_NOFOUNDFILES; Yes: start the same request in full mode
    NoFastScan,     // the volume's file system (fileSystemName) has no fast scan: offer the full scan
    Cancelled,      // options page, gauge 0, empty time labels
    CannotOpen,     // the source cannot be read: sourceProblem / systemError / engineError
};

struct ScanOutcome {
    ScanEnd end = ScanEnd::NothingFound;
    ScanRequest request;    // what ran (mode: the scan that produced the records)
    ScanPresentation presentation;  // for Results
    bool showBadFilter = false;     // "Фильтрация: файлов не найдено"
    bool interrupted = false;       // a stopped full scan whose partial results were kept
    bool capped = false;            // the scan stopped at the found-files bound (foundCount of them)
    int foundCount = 0;             // records the engine reported
    int admitted = 0;
    HiddenCounts hidden;
    int fileSystemKind = kFsUnknown;
    QString fileSystemName;         // "FAT32", "NTFS", "exFAT", ... or empty
    SourceProblem sourceProblem = SourceProblem::None;
    int systemError = 0;            // errno for SourceProblem::Unreadable
    uint32_t engineError = 0;       // the engine's error when it gave no handle
    // CannotOpen after asking UDisks2: NotAuthorized when polkit refused.
    UDisksError udisksError = UDisksError::None;
    QString udisksDetail;
    std::optional<StringId> message;  // information to show before the options page

    // The catalogue holds entries to show.
    bool HasResults() const { return end == ScanEnd::Results && admitted > 0; }
};

// "4 deleted files of other types hidden" and its size twin, joined; empty
// when nothing was hidden.
QString HiddenFilesText(const HiddenCounts& hidden);

// The blocking path's window side (the command line). Every method has a
// do-nothing default.
class ScanFrontEnd {
public:
    virtual ~ScanFrontEnd() = default;
    // Called about every 500 ms while the engine runs; a front end may call
    // CancelScan here.
    virtual void ProcessMessages() {}
    virtual void ShowScanProgress(int /*percent*/, const TimeLabels& /*labels*/) {}
    // OfferFullScan and NoFastScan: true to run the full scan now.
    virtual bool AskFullScan(const ScanOutcome& /*outcome*/) { return false; }
};

class ScanController {
public:
    ScanController() = default;
    ~ScanController();
    ScanController(const ScanController&) = delete;
    ScanController& operator=(const ScanController&) = delete;

    // Runs the request to its end, blocking; an accepted full-scan offer runs
    // the full scan before returning its outcome.
    ScanOutcome RunScan(const ScanRequest& request, ScanFrontEnd& frontEnd);

    // --- The pieces, in order. Begin and Complete run on the owner's
    // thread, RunOnWorker on a worker while the owner only calls TickProgress
    // and CancelScan.
    // Steps 1 to 4 before the engine runs. An outcome when the scan ends
    // at once (the source cannot be read).
    std::optional<ScanOutcome> Begin(const ScanRequest& request);
    // The engine run (unless refiltering), then every record read into a
    // fresh catalogue kept until Complete. onLoading is called (on the
    // worker) with the engine's count before the records are read.
    void RunOnWorker(const std::function<void(int foundCount)>& onLoading = {});
    // Once per 500 ms while the worker runs: the fast scan's gauge creeps up;
    // the time labels follow. Returns the gauge in per cent.
    int TickProgress();
    // Adopts the records read, finishes the catalogue and decides what follows.
    ScanOutcome Complete();

    // CancelScan: ScanCancelled, terminate the worker. A fast scan runs on
    // in the engine until it returns; a full scan stops at its next callback;
    // reading records stops at the next record.
    void CancelScan();
    bool ScanCancelled() const { return engine_.Cancelled(); }
    // CloseEngine: empties the catalogue, then closes the handle.
    void CloseEngine();

    Catalogue& catalogue() { return catalogue_; }
    const Catalogue& catalogue() const { return catalogue_; }
    EngineBinding& engine() { return engine_; }
    DriveEnumerator& drives() { return drives_; }
    const QString& VolumePath() const { return volumePath_; }
    int FoundCount() const { return foundCount_; }
    int FileSystemKind() const { return fileSystemKind_; }
    // The mode of the scan whose records are loaded (a refilter keeps it).
    ScanMode LastMode() const { return lastMode_; }
    const TimeLabels& Labels() const { return labels_; }
    double Progress() const { return engine_.Progress(); }
    // Milliseconds since the last scan started.
    qint64 ElapsedMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }

private:
    void LoadRecords();
    // The map beside an image copied from a failing card, when it lists
    // sectors never read.
    std::optional<RescueMap> UnreadMap() const;
    ScanOutcome Decide(ScanOutcome outcome) const;
    // The engine's path for a source read through the held descriptor.
    QString HeldPath(const QString& source) const;

    EngineBinding engine_;
    Catalogue catalogue_;
    DriveEnumerator drives_;
    ScanRequest request_;
    AdmissionSettings admission_;
    QString volumePath_;
    QString fileSystemName_;
    int foundCount_ = 0;
    int fileSystemKind_ = kFsUnknown;
    ScanMode lastMode_ = ScanMode::Fast;
    QElapsedTimer clock_;
    TimeLabels labels_;
    // Filled by RunOnWorker, adopted by Complete.
    Catalogue loaded_;
    int loadedFound_ = 0;
    bool interrupted_ = false;
    bool capped_ = false;
    // The engine's limits already in the log for this scan: one line each,
    // not one per file that met it.
    uint32_t limitsLogged_ = 0;
    // A device opened through UDisks2, kept until the engine is closed so
    // that a second scan of it does not ask again.
    UDisksDescriptor held_;
    QString heldDevice_;
    QString openThroughUDisks_;  // the device RunOnWorker asks for
    UDisksError udisksError_ = UDisksError::None;
    QString udisksDetail_;
};

}  // namespace vormand
