/*
 * Runs one scan of a source volume and turns its findings into a catalogue and a decision for the
 * front end. RunScan starts the engine's fast or full search on a WorkerThread. PollWorker then
 * loops on the calling thread, handling events and reporting progress every half second until the
 * worker ends or a cancel arrives. Each found record is then read and offered to the catalogue's
 * admission. The admitted count chooses between showing results, offering a full scan and saying
 * nothing was found. CancelScan is usually reached from within ProcessMessages, and it sets the
 * engine's cancel flag that each later step checks.
 */
#include "core/scan.h"

#include "core/app_data.h"
#include "core/volume_probe.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// The longest a single WaitFor blocks the poll loop, so a worker that ends is noticed within half
// a second.
constexpr int kPollMs = 500;

// Clamps to 0..1 before rounding: 0.987 gives 99, and a progress above 1 still gives 100.
int Percent(double progress) { return static_cast<int>(std::lround(std::clamp(progress, 0.0, 1.0) * 100.0)); }

}  // namespace

WorkerThread::WorkerThread(std::function<void()> body) {
    // The thread body uses this, and the destructor joins, so the object never goes away while the
    // body runs.
    thread_ = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // The worker's result says what happened; nothing escapes the thread.
        }
        // Raised whether the body returned or threw; finished_ is then set under the mutex so a
        // waiting WaitFor wakes at once.
        terminated_.store(true);
        std::lock_guard lock(mutex_);
        finished_ = true;
        finishedSignal_.notify_all();
    });
}

// Terminate only raises the flag, so destroying a WorkerThread blocks until its body has returned.
WorkerThread::~WorkerThread() { Join(); }

void WorkerThread::WaitFor(int ms) const {
    std::unique_lock lock(mutex_);
    // The predicate returns at once when the body has already finished and ignores spurious
    // wakeups.
    finishedSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return finished_; });
}

void WorkerThread::Join() {
    if (thread_.joinable()) thread_.join();
}

// Cancel first so the engine's search can return, then reset both workers (each joins), and close
// the engine only once no thread uses it.
ScanController::~ScanController() {
    CancelScan();
    fastWorker_.reset();
    fullWorker_.reset();
    CloseEngine();
}

void ScanController::CancelScan() {
    engine_.Cancel();
    if (fastWorker_) fastWorker_->Terminate();
    if (fullWorker_) fullWorker_->Terminate();
}

void ScanController::CloseEngine() {
    catalogue_.Clear();
    engine_.Close();
}

// Ends when the worker's flag is up or the engine is cancelled, then joins. Terminate also raises
// the flag, so a CancelScan made inside ProcessMessages ends the loop on its next turn, while the
// join still waits for the engine call to return.
void ScanController::PollWorker(WorkerThread& worker, ScanMode mode, ScanFrontEnd& frontEnd) {
    for (;;) {
        if (mode == ScanMode::Fast) WriteLog(u"сканирование"_s);
        if (worker.Terminated() || engine_.Cancelled()) {
            worker.Join();
            return;
        }
        frontEnd.ProcessMessages();
        if (mode == ScanMode::Fast) {
            WriteLog(u"APM"_s);
            frontEnd.RepaintButtons();
            WriteLog(u"Repaint panel"_s);
            // The engine's listing reports no progress: the gauge creeps up.
            if (engine_.Progress() < 1) {
                // Rising 0.05 per turn, the fast gauge reaches 1 after 20 turns, about 10 s at 500
                // ms, and stays there.
                engine_.SetProgress(std::min(1.0, engine_.Progress() + 0.05));
                WriteLog(u"изменили прогресс"_s);
            }
            WriteLog(u"прогресс"_s);
            labels_.Update(0, clock_.elapsed(), engine_.Progress());
            frontEnd.ShowScanProgress(Percent(engine_.Progress()), labels_);
            WriteLog(u"обновили параметры"_s);
            worker.WaitFor(kPollMs);
            WriteLog(u"спим500"_s);
        } else {
            worker.WaitFor(kPollMs);
            labels_.Update(0, clock_.elapsed(), engine_.Progress());
            frontEnd.ShowScanProgress(Percent(engine_.Progress()), labels_);
        }
    }
}

bool ScanController::RunScan(const QString& source, bool refilter, ScanMode mode, ScanFrontEnd& frontEnd) {
    // 1
    frontEnd.ClearViews();
    engine_.ClearCancel();
    catalogue_.Clear();
    WriteLog(u"Подготовка к сканированию"_s);
    // A refilter keeps the mode of the last real scan, because it reads the same engine results
    // again.
    lastMode_ = refilter ? lastMode_ : mode;

    // 2
    fileSystemKind_ = drives.GetFileSystemKind(source);
    const bool isNtfs = fileSystemKind_ == kFsNtfs;
    const bool isFat = !isNtfs;

    // 3
    AdmissionSettings admission = BuildAdmissionSettings(formats, size);
    admission.admitAll = admitAll;
    WriteLog(u"Подготовка к сканированию 2"_s);
    WriteLog(u"Подготовка к сканированию 3"_s);

    // 4
    if (!refilter) {
        // Only a fresh scan runs the engine. A refilter skips this block and rebuilds the
        // catalogue from the records the engine still holds.
        volumePath_ = QFileInfo(source).absoluteFilePath();
        engine_.Close();
        clock_.start();
        engine_.SetProgress(0);
        labels_ = TimeLabels(Str(StringId::CAPTION_LEFTTIME), Str(StringId::CAPTION_ORIENTTIME));
        const QString volume = volumePath_;
        if (mode == ScanMode::Fast) {
            WriteLog(u"запускаем простой поиск"_s);
            fastWorker_.reset();
            WriteLog(u"удаляем поток"_s);
            fastWorker_ = std::make_unique<WorkerThread>([this, volume] { engine_.FindFast(volume); });
            WriteLog(u"создаем поток"_s);
            WriteLog(u"установили приоритет"_s);
            WriteLog(u"установили параметры"_s);
            PollWorker(*fastWorker_, mode, frontEnd);
            fastWorker_.reset();
            WriteLog(u"запускаем простой поиск - готово"_s);
        } else {
            WriteLog(u"запускаем расширенный поиск"_s);
            fullWorker_.reset();
            fullWorker_ = std::make_unique<WorkerThread>([this, volume] { engine_.FindFull(volume); });
            PollWorker(*fullWorker_, mode, frontEnd);
            fullWorker_.reset();
            WriteLog(u"запускаем расширенный поиск - готово"_s);
        }
    }

    // 5
    interrupted_ = false;
    // Only a fresh full scan may keep what it found. The cancel flag is cleared so its records are
    // read like a finished scan's, and interrupted_ remembers the stop.
    if (engine_.Cancelled() && keepPartialResults && mode == ScanMode::Full && !refilter) {
        interrupted_ = true;
        engine_.ClearCancel();
    }
    if (engine_.Cancelled()) {
        frontEnd.GoToOptionsPage();
        frontEnd.UpdateButtons();
        frontEnd.ScanWasCancelled();
        return false;
    }

    // 6
    WriteLog(u"поиск завершен, добавление файлов"_s);
    foundCount_ = engine_.FoundCount();
    WriteLog(u"установили количество файлов"_s);
    WriteLog(u"Найдено файлов: "_s + QString::number(foundCount_));
    // Above 50 records the waiting overlay goes up; each later exit path lowers it.
    if (foundCount_ > 50) frontEnd.ShowWaitingOverlay(true);

    // 7
    if (foundCount_ > 0) {
        WriteLog(u"файлов не 0"_s);
        frontEnd.ShowSortingNotice();
        frontEnd.ProcessMessages();
        if (!refilter) {
            labels_.Update(0, clock_.elapsed(), 1.0);
            frontEnd.ShowScanProgress(100, labels_);
        }
        WriteLog(u"после фильтра"_s);
        WriteLog(u"ищем компонент и удаляем"_s);
        WriteLog(u"создали таблицу"_s);
        WriteLog(u"создали масскивы по размеру"_s);
        // Passed to ReadRecord only when the last search was a fast one on a non-NTFS volume.
        const bool fatNames = isFat && lastMode_ == ScanMode::Fast;
        // Stops at the first cancel. A record whose read throws is skipped, and a failed admission
        // does not stop the remaining records.
        for (int i = 0; i < foundCount_ && !engine_.Cancelled(); ++i) {
            WriteLog(u"цикл по файлам "_s + QString::number(i));
            FoundRecord record;
            bool got = false;
            try {
                got = engine_.ReadRecord(static_cast<uint32_t>(i), record, fatNames);
            } catch (...) {
                WriteLog(u"Except scan data GFI bad..."_s);
                got = false;
            }
            WriteLog(u"получили инфо о структуре"_s);
            WriteLog(u"заполнили базовые данные"_s);
            if (got) {
                WriteLog(u"получили данные о файле"_s);
                WriteLog(record.longName);
                try {
                    catalogue_.Admit(record, admission, checkAll);
                } catch (...) {
                    WriteLog(u"Except in scan alldata"_s);
                }
            }
            // Below 10000 records, events are handled after each one so the window stays live and
            // a cancel can arrive; larger finds skip this for speed.
            if (foundCount_ < 10000) frontEnd.ProcessMessages();
        }
    }

    // 8
    WriteLog(u"Всего под наши параметры подходят: "_s + QString::number(catalogue_.CatalogueCount()));
    catalogue_.Finish(fileSystemKind_, lastMode_ == ScanMode::Full);
    WriteLog(u"Отправка данных на сервер (если разрешена) - завершено"_s);
    WriteLog(u"Отправка данных на сервер (если разрешена)"_s);
    WriteLog(u"Увеличили размер массива 1"_s);
    WriteLog(u"Увеличили размер массива 2"_s);
    WriteLog(u"Увеличили размер массива Скопировали структуру..."_s);

    // 9
    const int admitted = catalogue_.CatalogueCount();
    // The bad-filter notice shows when a filter or a refilter left nothing out of a non-empty
    // find.
    frontEnd.ShowBadFilter((filterActive || refilter) && admitted == 0 && foundCount_ > 0);

    // 10
    if (admitted > 0 || refilter || isNtfs) {
        // Reached when something was admitted, on any refilter, or on NTFS. An NTFS fresh scan
        // that admitted nothing ends with the nothing-found message instead of the full-scan
        // offer.
        WriteLog(u"ничего не найдено в полном поиске, либо у нас NTFS"_s);
        if (isNtfs && admitted == 0) {
            if (!refilter) {
                frontEnd.ShowScanProgress(100, labels_);
                frontEnd.ProcessMessages();
                frontEnd.ShowInformation(StringId::MSG_INF_NOFOUNDFILESFULLSCAN);
                frontEnd.GoToOptionsPage();
                frontEnd.UpdateButtons();
                frontEnd.ShowWaitingOverlay(false);
                return false;
            }
            frontEnd.UpdateButtons();
        }
        WriteLog(u"поменяли интерфейс"_s);
        ScanPresentation presentation;
        presentation.nextEnabled = admitted > 0;
        presentation.foundCounts = catalogue_.ShowFoundCounts();
        WriteLog(u"вывод результатов поиска на экран"_s);
        WriteLog(u"вывод результатов поиска на экран: "_s + QString::number(catalogue_.CountMarked()));
        WriteLog(u"FiltrName - start"_s);
        WriteLog(u"FiltrName - end"_s);
        WriteLog(u"если нет - будет вариант загруженный из реестра"_s);
        // Up to 10000 entries, a fresh scan that has at least one thumbnail switches to preview
        // order; above that only the list is filled.
        if (admitted <= 10000) {
            presentation.switchToPreviewOrder = catalogue_.ThumbnailCount() > 0 && !refilter;
            presentation.sortAfterFill = refilter;
        } else {
            presentation.listOnly = true;
        }
        // The strict bound means exactly 10000 entries still get thumbnails but no view chooser.
        presentation.viewChooserEnabled = admitted < 10000;
        presentation.showFullScanHint = lastMode_ == ScanMode::Fast && showHintPanel && isFat;
        frontEnd.PresentResults(presentation);
        if (!presentation.listOnly && presentation.switchToPreviewOrder) {
            WriteLog(u"RedrawingBrowserItems - start"_s);
            try {
                frontEnd.FillThumbnails();
                WriteLog(u"RedrawingBrowserItems - end"_s);
            } catch (...) {
                WriteLog(u"EXCEPT RedrawingBrowserItems"_s);
            }
        } else {
            WriteLog(u"ListViewFill - start"_s);
            try {
                frontEnd.FillList();
                WriteLog(u"ListViewFill - end"_s);
            } catch (...) {
                WriteLog(u"EXCEPT ListViewFill"_s);
            }
        }
    } else {
        WriteLog(u"если файлы не найдены в простом поиске - предложение запустить расширенный"_s);
        if (lastMode_ == ScanMode::Fast) {
            frontEnd.ShowScanProgress(100, labels_);
            if (frontEnd.AskFullScan()) {
                frontEnd.ShowWaitingOverlay(false);
                // On Yes the scan runs again as a fresh full scan, and its result becomes this
                // call's.
                return RunScan(source, false, ScanMode::Full, frontEnd);
            }
            frontEnd.GoToOptionsPage();
            frontEnd.UpdateButtons();
        } else {
            frontEnd.ShowScanProgress(100, labels_);
            frontEnd.ProcessMessages();
            frontEnd.ShowInformation(StringId::MSG_INF_NOFOUNDFILESFULLSCAN);
            frontEnd.GoToOptionsPage();
        }
    }

    // 11
    frontEnd.UpdateSelectAllLabel();
    frontEnd.ShowWaitingOverlay(false);
    // True only when something was admitted and no cancel came in while the records were being
    // read.
    return admitted > 0 && !engine_.Cancelled();
}

}  // namespace vormand
