// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/scan.h"

#include "core/support/app_data.h"
#include "core/support/background_work.h"
#include "core/recovery/imager.h"
#include "core/texts/texts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// Poll interval of RunScan's wait loop: the front end handles messages and the gauge moves about
// twice a second.
constexpr int kPollMs = 500;
// Above this many admitted entries the results page shows only the list, with no thumbnails.
constexpr int kListOnlyAbove = 10000;

// Clamps to 0..1 and rounds to whole per cent: 0.456 gives 46, while -0.2 gives 0 and 1.3 gives
// 100.
int Percent(double progress) { return static_cast<int>(std::lround(std::clamp(progress, 0.0, 1.0) * 100.0)); }

// Engine errors that mean the source could not be read at all, as opposed
// to a readable volume without a file system the engine knows.
bool IsOpenFailure(uint32_t error) {
    switch (error) {
    case KOLVEX_ERROR_FILE_NOT_FOUND:
    case KOLVEX_ERROR_PATH_NOT_FOUND:
    case KOLVEX_ERROR_ACCESS_DENIED:
    case KOLVEX_ERROR_INVALID_ACCESS:
    case KOLVEX_ERROR_INVALID_DRIVE:
    case KOLVEX_ERROR_NOT_READY:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Parts come in a fixed order (by type, by size, on the volume), and any zero count is left out;
// all zeros give an empty string.
QString HiddenFilesText(const HiddenCounts& hidden) {
    QStringList parts;
    if (hidden.byType > 0) parts << FormatText(Str(StringId::CAPTION_HIDDEN_BY_TYPE), {QString::number(hidden.byType)});
    if (hidden.bySize > 0) parts << FormatText(Str(StringId::CAPTION_HIDDEN_BY_SIZE), {QString::number(hidden.bySize)});
    if (hidden.onVolume > 0)
        parts << FormatText(Str(StringId::CAPTION_HIDDEN_ON_VOLUME), {QString::number(hidden.onVolume)});
    return parts.join(u"; "_s);
}

ScanController::~ScanController() {
    // Cancel comes first, so a scan still inside the engine is told to stop before its handle and
    // the catalogue are released.
    CancelScan();
    CloseEngine();
}

void ScanController::CancelScan() { engine_.Cancel(); }

void ScanController::CloseEngine() {
    // Both the adopted catalogue and any records still waiting for Complete are emptied before the
    // handle goes.
    catalogue_.Clear();
    loaded_.Clear();
    engine_.Close();
    // The engine kept a descriptor of its own; the device is let go.
    held_ = UDisksDescriptor();
    // Forgetting the device means the next Begin cannot reuse the released descriptor and asks
    // UDisks2 again.
    heldDevice_.clear();
}

std::optional<ScanOutcome> ScanController::Begin(const ScanRequest& request) {
    // 1
    request_ = request;
    engine_.ClearCancel();
    catalogue_.Clear();
    loaded_.Clear();
    loadedFound_ = 0;
    interrupted_ = false;
    capped_ = false;
    WriteLog("Подготовка к сканированию");
    // A refilter keeps the mode of the scan whose records it rebuilds, which matters for FAT names
    // and the full-scan hint.
    if (!request.refilter) lastMode_ = request.mode;

    // 2
    const std::optional<DriveInfo> drive = drives_.Describe(request.source);
    // A source the drive enumerator cannot describe starts as unknown; RunOnWorker or Decide may
    // probe it later.
    fileSystemKind_ = drive ? drive->kind : kFsUnknown;
    fileSystemName_ = FileSystemName(fileSystemKind_);

    // 3
    admission_ = BuildAdmissionSettings(request.formats, request.size);
    admission_.admitAll = request.admitAll;
    admission_.admitOnVolume = request.admitOnVolume;
    admission_.admitPartitions = request.admitPartitions;
    admission_.contentNames = request.contentNames;
    WriteLog("Подготовка к сканированию 2");
    WriteLog("Подготовка к сканированию 3");

    // 4
    if (request.refilter) return std::nullopt;
    int systemError = 0;
    SourceProblem problem = CheckSource(request.source, &systemError);
    openThroughUDisks_.clear();
    udisksError_ = UDisksError::None;
    udisksDetail_.clear();
    volumePath_ = QFileInfo(request.source).absoluteFilePath();
    // Only a permission problem is retried through UDisks2, and only when the request allows it.
    if (problem == SourceProblem::PermissionDenied && request.useUDisks) {
        const QString device = BlockDeviceOfSource(request.source);
        // The same device already held from an earlier scan is read through that descriptor, so
        // polkit is not asked again.
        if (!device.isEmpty() && device == heldDevice_ && held_.valid()) {
            volumePath_ = HeldPath(request.source);
            problem = SourceProblem::None;
        } else if (!device.isEmpty() && UDisksClient().Find(device)) {
            // Opened on the worker: polkit may take a while to answer.
            openThroughUDisks_ = device;
            problem = SourceProblem::None;
        }
    }
    // Any remaining problem ends the scan here with CannotOpen; the engine is never started.
    if (problem != SourceProblem::None) {
        ScanOutcome outcome;
        outcome.end = ScanEnd::CannotOpen;
        outcome.request = request;
        outcome.sourceProblem = problem;
        outcome.systemError = systemError;
        outcome.fileSystemKind = fileSystemKind_;
        outcome.fileSystemName = fileSystemName_;
        return outcome;
    }
    // Closes the previous scan's handle before a new one is opened, then starts the clock and the
    // gauge from zero.
    engine_.Close();
    engine_.SetCodePage(request.codePage);
    clock_.start();
    engine_.SetProgress(0);
    labels_ = TimeLabels(Str(StringId::CAPTION_LEFTTIME), Str(StringId::CAPTION_ORIENTTIME));
    if (request.mode == ScanMode::Fast) {
        WriteLog("запускаем простой поиск");
        WriteLog("удаляем поток");
        WriteLog("создаем поток");
        WriteLog("установили приоритет");
        WriteLog("установили параметры");
    } else {
        WriteLog("запускаем расширенный поиск");
    }
    return std::nullopt;
}

QString ScanController::HeldPath(const QString& source) const {
    QString disk;
    int number = 0;
    // "DISK/pN" reads partition N through the disk's descriptor.
    if (source != heldDevice_ && SplitPartitionSource(source, disk, number)) return PartitionSource(held_.Path(), number);
    return held_.Path();
}

void ScanController::RunOnWorker(const std::function<void(int)>& onLoading) {
    if (!request_.refilter && !openThroughUDisks_.isEmpty()) {
        WriteLog("открываем устройство через UDisks2");
        UDisksOpenResult opened = UDisksClient().OpenForBackup(openThroughUDisks_);
        // On failure nothing is scanned; Complete sees udisksError_ and reports CannotOpen with
        // PermissionDenied.
        if (opened.error != UDisksError::None) {
            udisksError_ = opened.error;
            udisksDetail_ = opened.detail;
            return;
        }
        held_ = std::move(opened.descriptor);
        heldDevice_ = openThroughUDisks_;
        volumePath_ = HeldPath(request_.source);
        // The file system could not be told before the device was readable, so it is probed now
        // through the descriptor.
        if (fileSystemKind_ == kFsUnknown) {
            fileSystemKind_ = ProbeVolume(volumePath_).kind;
            fileSystemName_ = FileSystemName(fileSystemKind_);
        }
    }
    if (!request_.refilter) {
        // Reset only for a fresh scan: a refilter reads the same records, and its limits are
        // already in the log.
        limitsLogged_ = 0;
        if (request_.mode == ScanMode::Fast) {
            engine_.FindFast(volumePath_);
            WriteLog("запускаем простой поиск - готово");
        } else {
            engine_.FindFull(volumePath_);
            WriteLog("запускаем расширенный поиск - готово");
        }
        // The engine marks the files over an image's unread sectors itself,
        // for every file system, and fails their restore.
        if (const std::optional<RescueMap> unread = UnreadMap(); unread && engine_.IsOpen()) {
            std::vector<std::pair<uint64_t, uint64_t>> ranges;
            for (const auto& [pos, size] : unread->UnreadRanges())
                ranges.emplace_back(static_cast<uint64_t>(pos), static_cast<uint64_t>(size));
            if (!engine_.SetUnreadRanges(ranges)) WriteLog("карта образа не передана движку");
        }
        // 5: a stopped full scan may keep what it found so far.
        if (engine_.Cancelled() && request_.keepPartialResults && request_.mode == ScanMode::Full) {
            // Clearing the cancel flag lets the records found so far be loaded and keeps Complete
            // from treating the run as cancelled.
            interrupted_ = true;
            engine_.ClearCancel();
        }
    }
    // A cancelled scan loads no records; Complete then empties everything.
    if (engine_.Cancelled()) return;
    // 6
    WriteLog("поиск завершен, добавление файлов");
    // Listings too are held to the bound (a damaged MFT can list millions).
    loadedFound_ = std::min(engine_.FoundCount(), engine_.FoundFilesBound());
    capped_ = engine_.Capped() || engine_.FoundCount() > engine_.FoundFilesBound();
    if (capped_)
        WriteLog(u"предел достигнут на %1: показаны первые %2 найденных файлов"_s.arg(request_.source).arg(loadedFound_));
    WriteLog("установили количество файлов");
    WriteLog("Найдено файлов: ", loadedFound_);
    if (onLoading) onLoading(loadedFound_);
    if (loadedFound_ > 0) LoadRecords();
    // The states just read walked the files' chains: their limits count too.
    const uint32_t limits = engine_.LimitsReached() & ~limitsLogged_;
    limitsLogged_ |= limits;
    for (const QString& text : LimitTexts(limits)) WriteLog(u"предел достигнут на %1: %2"_s.arg(request_.source, text));
}

// 7: every record the engine found, offered to the catalogue.
void ScanController::LoadRecords() {
    WriteLog("файлов не 0");
    WriteLog("после фильтра");
    WriteLog("ищем компонент и удаляем");
    WriteLog("создали таблицу");
    WriteLog("создали масскивы по размеру");
    // Records of a fast scan on anything but NTFS are read with FAT-style names.
    const bool fatNames = fileSystemKind_ != kFsNtfs && lastMode_ == ScanMode::Fast;
    // Cancelling stops the loop at the next record, and Complete then discards what was admitted.
    for (int i = 0; i < loadedFound_ && !engine_.Cancelled(); ++i) {
        WriteDebugLog("цикл по файлам ", i);
        FoundRecord record;
        bool got = false;
        // A record the engine throws on is skipped like an unread one, so one damaged entry does
        // not end the loading.
        try {
            got = engine_.ReadRecord(static_cast<uint32_t>(i), record, fatNames);
        } catch (...) {
            WriteLog("Except scan data GFI bad...");
            got = false;
        }
        // One line per found file; its dozen steps only at the debug level
        // (where the line naming the record is on disk before the engine
        // reads it), so that a scan of a million files logs megabytes, not
        // gigabytes. The step lines go out in one write.
        const LogGroup lines;
        WriteDebugLog("получили инфо о структуре");
        WriteDebugLog("заполнили базовые данные");
        if (!got) {
            WriteLog("запись не прочитана: ", i);
            continue;
        }
        WriteDebugLog("получили данные о файле");
        WriteLog(u"найден файл "_s + QString::number(i) + u": "_s +
                 (record.longName.isEmpty() ? record.extension : record.longName));
        try {
            // A throw while admitting drops only this record; the loop goes on with the next.
            loaded_.Admit(record, admission_, request_.checkAll);
        } catch (...) {
            WriteLog("Except in scan alldata");
        }
    }
}

std::optional<RescueMap> ScanController::UnreadMap() const {
    QString image = request_.source;
    QString disk;
    int number = 0;
    // A partition source whose path is not a file falls back to the disk image it names, because
    // the map lies beside the image.
    if (!QFileInfo(image).isFile() && SplitPartitionSource(image, disk, number)) image = disk;
    if (!QFileInfo(image).isFile()) return std::nullopt;
    QFile file(MapPathFor(image));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // At most 64 MiB (64 << 20 bytes) of the map are read and parsed against the image's size.
    std::optional<RescueMap> map = RescueMap::Parse(file.read(64 << 20), QFileInfo(image).size());
    // An unparsable map, or one whose finished bytes cover the whole image, yields nothing, so the
    // engine gets no ranges.
    if (!map || map->Bytes(RescueStatus::Finished) == map->Size()) return std::nullopt;
    return map;
}

int ScanController::TickProgress() {
    // A refilter runs no engine, so its gauge is full at once.
    if (request_.refilter) return 100;
    if (lastMode_ == ScanMode::Fast) {
        WriteLog("сканирование");
        WriteLog("APM");
        WriteLog("Repaint panel");
        // The engine's listing reports no progress: the gauge creeps up.
        if (engine_.Progress() < 1) {
            // Each tick adds 0.05 up to 1.0, so the gauge fills in 20 ticks, about ten seconds at
            // 500 ms; from 0.95 it reaches 1.0 and then stays there.
            engine_.SetProgress(std::min(1.0, engine_.Progress() + 0.05));
            WriteLog("изменили прогресс");
        }
        WriteLog("прогресс");
    }
    labels_.Update(0, clock_.elapsed(), engine_.Progress());
    if (lastMode_ == ScanMode::Fast) {
        WriteLog("обновили параметры");
        WriteLog("спим500");
    }
    return Percent(engine_.Progress());
}

ScanOutcome ScanController::Complete() {
    ScanOutcome outcome;
    outcome.request = request_;
    outcome.request.mode = lastMode_;
    outcome.fileSystemKind = fileSystemKind_;
    outcome.fileSystemName = fileSystemName_;
    outcome.interrupted = interrupted_;
    outcome.capped = capped_;
    // A failed UDisks2 open takes precedence: the scan never ran, so nothing else in the state is
    // meaningful.
    if (udisksError_ != UDisksError::None) {
        outcome.end = ScanEnd::CannotOpen;
        outcome.sourceProblem = SourceProblem::PermissionDenied;
        outcome.udisksError = udisksError_;
        outcome.udisksDetail = udisksDetail_;
        return outcome;
    }
    if (engine_.Cancelled()) {
        // Everything of a cancelled scan is discarded and the gauge and labels are reset; a kept
        // partial scan never reaches this branch because its cancel was cleared.
        loaded_.Clear();
        catalogue_.Clear();
        foundCount_ = 0;
        engine_.SetProgress(0);
        labels_.Reset();
        outcome.end = ScanEnd::Cancelled;
        return outcome;
    }
    catalogue_ = std::move(loaded_);
    // The moved-from catalogue is replaced with a fresh one, so loaded_ is empty in a known state
    // for the next run.
    loaded_ = Catalogue();
    foundCount_ = loadedFound_;
    // The gauge is forced full only when a real scan found something.
    if (foundCount_ > 0 && !request_.refilter) {
        engine_.SetProgress(1.0);
        labels_.Update(0, clock_.elapsed(), 1.0);
    }

    // 8
    WriteLog("Всего под наши параметры подходят: ", catalogue_.CatalogueCount());
    catalogue_.Finish(fileSystemKind_, lastMode_ == ScanMode::Full, request_.rankNames);
    WriteLog("Увеличили размер массива 1");
    WriteLog("Увеличили размер массива 2");
    WriteLog("Увеличили размер массива Скопировали структуру...");

    // 9
    outcome.foundCount = foundCount_;
    outcome.admitted = catalogue_.CatalogueCount();
    outcome.hidden = catalogue_.Hidden();
    // The filter message is shown only when filtering hid every one of the found records, not when
    // the engine found none.
    outcome.showBadFilter =
        (request_.filterActive || request_.refilter) && outcome.admitted == 0 && outcome.foundCount > 0;
    // The engine's error is only read when it gave no handle; with an open volume it is 0.
    outcome.engineError = engine_.IsOpen() ? 0 : engine_.FindError();
    return Decide(std::move(outcome));
}

// 10: what follows the scan.
ScanOutcome ScanController::Decide(ScanOutcome outcome) const {
    const bool isNtfs = fileSystemKind_ == kFsNtfs;
    const bool refilter = request_.refilter;
    const int admitted = outcome.admitted;
    // Results are shown for any admitted entries, for every refilter, and for NTFS.
    if (admitted > 0 || refilter || isNtfs) {
        WriteLog("ничего не найдено в полном поиске, либо у нас NTFS");
        // The one exception is an NTFS scan that admitted nothing, which reports "nothing found"
        // instead of an empty list.
        if (isNtfs && admitted == 0 && !refilter) {
            outcome.end = ScanEnd::NothingFound;
            outcome.message = StringId::MSG_INF_NOFOUNDFILESFULLSCAN;
            return outcome;
        }
        WriteLog("поменяли интерфейс");
        outcome.end = ScanEnd::Results;
        ScanPresentation& presentation = outcome.presentation;
        presentation.nextEnabled = admitted > 0;
        presentation.foundCounts = catalogue_.ShowFoundCounts();
        WriteLog("вывод результатов поиска на экран");
        WriteLog("вывод результатов поиска на экран: ", catalogue_.CountMarked());
        WriteLog("FiltrName - start");
        WriteLog("FiltrName - end");
        WriteLog("если нет - будет вариант загруженный из реестра");
        // At exactly 10 000 entries the thumbnails may still be filled; above that only the list
        // is offered.
        if (admitted <= kListOnlyAbove) {
            // Files with a preview are put first only on a fresh scan; a refilter keeps the
            // current order and sorts after the fill.
            presentation.switchToPreviewOrder = catalogue_.ThumbnailCount() > 0 && !refilter;
            presentation.fillThumbnails =
                presentation.switchToPreviewOrder || request_.view == ResultsView::LargeIcons;
            presentation.sortAfterFill = refilter;
        } else {
            presentation.listOnly = true;
        }
        presentation.viewChooserEnabled = admitted < kListOnlyAbove;
        presentation.showFullScanHint = lastMode_ == ScanMode::Fast && request_.showHintPanel && !isNtfs;
        return outcome;
    }

    WriteLog("если файлы не найдены в простом поиске - предложение запустить расширенный");
    // Memory ran out while the volume was read: said as such, never as a
    // source that cannot be read.
    if (!engine_.IsOpen() && outcome.engineError == KOLVEX_ERROR_NOT_ENOUGH_MEMORY) {
        outcome.end = ScanEnd::CannotOpen;
        outcome.message = StringId::MSG_SCAN_OUT_OF_MEMORY;
        return outcome;
    }
    // CannotOpen without a message: the front end explains it from engineError.
    if (!engine_.IsOpen() && IsOpenFailure(outcome.engineError)) {
        outcome.end = ScanEnd::CannotOpen;
        return outcome;
    }
    // A full scan that found nothing has no further scan to offer.
    if (lastMode_ == ScanMode::Full) {
        outcome.end = ScanEnd::NothingFound;
        outcome.message = StringId::MSG_INF_NOFOUNDFILESFULLSCAN;
        return outcome;
    }
    outcome.end = ScanEnd::OfferFullScan;
    // An open handle means the fast scan read the volume and found nothing, so a plain full-scan
    // offer follows.
    if (!engine_.IsOpen()) {
        // A file system the fast scan does not read is named, so the user
        // does not take "no files found" for the answer.
        QString name = fileSystemName_;
        if (fileSystemKind_ == kFsUnknown) {
            const VolumeProbe probe = ProbeVolume(volumePath_);
            if (probe.probed && !probe.type.isEmpty()) name = probe.type;
        }
        // The fast scan reads FAT12/16/32 but not exFAT; any other named file system becomes
        // NoFastScan.
        const bool fastScanReads = IsFatFamily(fileSystemKind_) && fileSystemKind_ != kFsExFat;
        if (!name.isEmpty() && !fastScanReads) {
            outcome.end = ScanEnd::NoFastScan;
            outcome.fileSystemName = name;
        }
    }
    return outcome;
}

ScanOutcome ScanController::RunScan(const ScanRequest& request, ScanFrontEnd& frontEnd) {
    if (std::optional<ScanOutcome> early = Begin(request)) return *early;
    // A refilter only rebuilds the catalogue from the open handle, so it runs on this thread
    // without a worker.
    if (request.refilter) {
        RunOnWorker();
    } else {
        BackgroundWork work;
        work.Post([this](const JobContext&) { RunOnWorker(); });
        for (;;) {
            frontEnd.ProcessMessages();
            // The fast gauge ticks before each wait so it moves at once; the full scan ticks only
            // after a wait that did not end the work.
            if (request.mode == ScanMode::Fast) frontEnd.ShowScanProgress(TickProgress(), labels_);
            if (work.WaitIdle(kPollMs)) break;
            if (request.mode == ScanMode::Full) frontEnd.ShowScanProgress(TickProgress(), labels_);
        }
    }
    ScanOutcome outcome = Complete();
    // A cancelled or unopened scan gets no final 100 per cent and no full-scan offer.
    if (outcome.end == ScanEnd::Cancelled || outcome.end == ScanEnd::CannotOpen) return outcome;
    if (!request.refilter) frontEnd.ShowScanProgress(100, labels_);
    if ((outcome.end == ScanEnd::OfferFullScan || outcome.end == ScanEnd::NoFastScan) && frontEnd.AskFullScan(outcome)) {
        ScanRequest full = request;
        full.mode = ScanMode::Full;
        full.refilter = false;
        // The accepted offer reruns the same request as a fresh full scan, and that scan's outcome
        // is returned.
        return RunScan(full, frontEnd);
    }
    return outcome;
}

}  // namespace vormand
