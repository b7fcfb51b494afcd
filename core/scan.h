// Running a scan: the engine on a worker thread, the poll loop with progress
// and time labels, cancel, reading every record into the catalogue and the
// decision what follows (results, the full-scan offer, "nothing found").
#pragma once

#include "core/catalogue.h"
#include "core/drives.h"
#include "core/engine_binding.h"
#include "core/string_table.h"
#include "core/time_texts.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <memory>
#include <thread>

namespace vormand {

enum class ScanMode { Fast, Full };

// What the results view is told once a scan has admitted entries.
struct ScanPresentation {
    bool nextEnabled = false;
    QString foundCounts;            // ShowFoundCounts
    bool switchToPreviewOrder = false;  // large icons, ascending, files with preview first
    bool listOnly = false;          // more than 10 000 entries
    bool sortAfterFill = false;     // refilter: sort again
    bool viewChooserEnabled = true;
    bool showFullScanHint = false;  // "Нашли мало файлов? Попробуйте полный анализ диска..."
};

// The window side of a scan. Every method has a do-nothing default, so a
// front end implements only what it shows.
class ScanFrontEnd {
public:
    virtual ~ScanFrontEnd() = default;
    virtual void ClearViews() {}
    // Processes pending events; this is where a front end may call CancelScan.
    virtual void ProcessMessages() {}
    virtual void RepaintButtons() {}
    virtual void ShowScanProgress(int /*percent*/, const TimeLabels& /*labels*/) {}
    virtual void ShowWaitingOverlay(bool /*shown*/) {}
    virtual void ShowSortingNotice() {}
    virtual void ShowBadFilter(bool /*shown*/) {}
    // The scan was cancelled: options page, gauge 0, empty time labels.
    virtual void ScanWasCancelled() {}
    virtual void ShowInformation(StringId /*message*/) {}
    virtual void GoToOptionsPage() {}
    virtual void UpdateButtons() {}
    // MSG_INF_NOFOUNDFILES with Yes and No: true for Yes.
    virtual bool AskFullScan() { return false; }
    virtual void FillThumbnails() {}
    virtual void FillList() {}
    virtual void PresentResults(const ScanPresentation& /*presentation*/) {}
    virtual void UpdateSelectAllLabel() {}
};

// A worker thread of the scan or the restore: runs one body, then raises
// its terminated flag; joining frees it.
class WorkerThread {
public:
    explicit WorkerThread(std::function<void()> body);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    bool Terminated() const { return terminated_.load(); }
    void Terminate() { terminated_.store(true); }
    // Waits until the body raised its flag or ms passed.
    void WaitFor(int ms) const;
    void Join();

private:
    std::atomic<bool> terminated_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedSignal_;
    bool finished_ = false;
    std::thread thread_;
};

class ScanController {
public:
    ScanController() = default;
    ~ScanController();

    // Admission settings of the options page.
    FormatChoices formats;
    SizeChoice size;
    bool admitAll = false;       // command line "any"
    bool checkAll = true;        // CheckAll
    bool showHintPanel = true;   // ShowHintPanel
    bool filterActive = false;   // the filter reset button is visible
    // A full scan stopped by the user still lists what it found so far (the
    // command line's Ctrl-C); otherwise a cancelled scan shows nothing.
    bool keepPartialResults = false;
    DriveEnumerator drives;

    // RunScan: true when not cancelled and something was admitted.
    bool RunScan(const QString& source, bool refilter, ScanMode mode, ScanFrontEnd& frontEnd);
    // CancelScan: ScanCancelled, terminate both workers. A fast scan runs on
    // in the engine until it returns; a full scan stops at its next callback.
    void CancelScan();
    bool ScanCancelled() const { return engine_.Cancelled(); }
    // The last full scan was stopped early and its partial results were kept.
    bool Interrupted() const { return interrupted_; }
    // CloseEngine: empties the catalogue, then closes the handle.
    void CloseEngine();

    Catalogue& catalogue() { return catalogue_; }
    const Catalogue& catalogue() const { return catalogue_; }
    EngineBinding& engine() { return engine_; }
    const QString& VolumePath() const { return volumePath_; }
    int FoundCount() const { return foundCount_; }
    int FileSystemKind() const { return fileSystemKind_; }
    ScanMode LastMode() const { return lastMode_; }
    double Progress() const { return engine_.Progress(); }
    // Milliseconds since the last scan started.
    qint64 ElapsedMs() const { return clock_.isValid() ? clock_.elapsed() : 0; }

private:
    void PollWorker(WorkerThread& worker, ScanMode mode, ScanFrontEnd& frontEnd);

    EngineBinding engine_;
    Catalogue catalogue_;
    QString volumePath_;
    int foundCount_ = 0;
    bool interrupted_ = false;
    int fileSystemKind_ = 0;
    ScanMode lastMode_ = ScanMode::Fast;
    QElapsedTimer clock_;
    TimeLabels labels_;
    std::unique_ptr<WorkerThread> fastWorker_;
    std::unique_ptr<WorkerThread> fullWorker_;
};

}  // namespace vormand
