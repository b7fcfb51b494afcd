#include "cli/commands.h"

#include "cli/records_json.h"
#include "cli/terminal.h"
#include "core/drives.h"
#include "core/file_naming.h"
#include "core/restore.h"
#include "core/scan.h"
#include "core/source_lookup.h"
#include "core/string_table.h"
#include "core/texts.h"
#include "core/volume_probe.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>

namespace vormand::cli {

using namespace Qt::StringLiterals;

namespace {

QString SourceProblemText(const QString& source, SourceProblem problem, int error) {
    switch (problem) {
    case SourceProblem::NotFound:
        return u"%1: no such device or file"_s.arg(source);
    case SourceProblem::PermissionDenied:
        return u"%1: permission denied. Reading a device needs rights: run the command with sudo, "
               u"or add your user to the group that owns the device (usually 'disk': "
               u"sudo usermod -aG disk $USER, then log in again)."_s.arg(source);
    case SourceProblem::NotAVolume:
        return u"%1: not a block device or a disk image file"_s.arg(source);
    case SourceProblem::Unreadable:
        return u"%1: cannot be opened: %2"_s.arg(source, QString::fromLocal8Bit(std::strerror(error)));
    case SourceProblem::None: break;
    }
    return {};
}

// The scan's window side on a terminal.
class TerminalScan : public ScanFrontEnd {
public:
    TerminalScan(ScanController& controller, const Options& options, const QString& source)
        : controller_(controller), options_(options), source_(source),
          bar_(StderrIsTerminal() && !options.json ? std::make_unique<ProgressBar>(true) : nullptr) {}

    void ProcessMessages() override {
        if (!Interrupted() || cancelRequested_) return;
        cancelRequested_ = true;
        controller_.CancelScan();
        if (bar_) bar_->Finish();
        const bool full = controller_.LastMode() == ScanMode::Full;
        Err(full ? u"stopping the scan; the files found so far are kept"_s
                 : u"stopping: the file system's listing ends first"_s);
    }
    void ShowScanProgress(int percent, const TimeLabels& labels) override {
        if (bar_) bar_->Show(percent, labels);
    }
    bool AskFullScan(const ScanOutcome& outcome) override {
        if (bar_) bar_->Finish();
        if (!controller_.engine().IsOpen()) {
            unsupported_ = true;
            if (outcome.end == ScanEnd::NoFastScan)
                Err(u"%1: %2: the fast scan does not read it; use --full"_s.arg(source_, outcome.fileSystemName));
            else
                Err(u"%1: holds no file system the fast scan reads (FAT12, FAT16, FAT32 or NTFS); "
                    u"the full scan reads any volume"_s.arg(source_));
        }
        askedFullScan_ = true;
        const bool yes = AskYesNo(outcome.end == ScanEnd::NoFastScan
                                      ? FormatText(Str(StringId::MSG_NO_FAST_SCAN), {outcome.fileSystemName})
                                      : Str(StringId::MSG_INF_NOFOUNDFILES),
                                  options_.answer, false);
        if (yes) {
            unsupported_ = false;
            if (bar_) bar_ = std::make_unique<ProgressBar>(true);
        }
        return yes;
    }

    bool Unsupported() const { return unsupported_; }
    bool AskedFullScan() const { return askedFullScan_; }
    void FinishBar() {
        if (bar_) bar_->Finish();
    }

private:
    ScanController& controller_;
    const Options& options_;
    QString source_;
    std::unique_ptr<ProgressBar> bar_;
    bool cancelRequested_ = false;
    bool unsupported_ = false;
    bool askedFullScan_ = false;
};

struct ScanRun {
    int exitCode = kExitOk;
    bool interrupted = false;
    bool cancelled = false;
    QString source;
};

// Everything both commands do before using the catalogue.
ScanRun RunScanCommand(ScanController& controller, const Options& options) {
    ScanRun run;
    run.source = ResolveSource(options.source, controller.drives());
    int error = 0;
    const SourceProblem problem = CheckSource(run.source, &error);
    if (problem != SourceProblem::None) {
        Err(SourceProblemText(run.source, problem, error));
        run.exitCode = kExitSource;
        return run;
    }
    // Scanning the device that holds the temporary folder.
    const QString tempDevice = controller.drives().GetTempPathDrive();
    if (!tempDevice.isEmpty() && QFileInfo(tempDevice).canonicalFilePath() == QFileInfo(run.source).canonicalFilePath()) {
        if (!AskYesNo(Str(StringId::MSG_TEMP_DISK), options.answer, true)) {
            run.exitCode = kExitOk;
            run.cancelled = true;
            return run;
        }
    }

    ScanRequest request;
    request.source = run.source;
    // An NTFS volume is never offered the full scan, but one asked for by
    // name runs like on any other volume.
    request.mode = options.full.value_or(false) ? ScanMode::Full : ScanMode::Fast;
    request.formats = options.formats;
    request.admitAll = options.anyType || (options.only && !options.typesGiven);
    request.size = options.size;
    request.filterActive = options.typesGiven || options.sizeGiven;
    request.keepPartialResults = true;
    request.checkAll = true;
    if (options.codePage) request.codePage = *options.codePage;

    TerminalScan frontEnd(controller, options, run.source);
    const ScanOutcome outcome = controller.RunScan(request, frontEnd);
    frontEnd.FinishBar();
    if (outcome.end == ScanEnd::CannotOpen) {
        const QString reason = outcome.sourceProblem != SourceProblem::None
                                   ? SourceProblemText(run.source, outcome.sourceProblem, outcome.systemError)
                                   : u"%1: cannot be read (error %2)"_s.arg(run.source).arg(outcome.engineError);
        Err(reason);
        run.exitCode = kExitSource;
        return run;
    }
    if (outcome.message) Message(Str(*outcome.message));
    if (outcome.end == ScanEnd::Cancelled) {
        Err(u"scan cancelled; nothing is listed"_s);
        run.exitCode = kExitInterrupted;
        run.cancelled = true;
        return run;
    }
    run.interrupted = outcome.interrupted;
    if (run.interrupted)
        Err(u"scan stopped by the user; %1 file(s) found so far"_s.arg(controller.FoundCount()));
    if (frontEnd.Unsupported()) run.exitCode = kExitSource;
    if (!controller.engine().IsOpen() && !frontEnd.AskedFullScan() && controller.FoundCount() == 0 &&
        controller.FileSystemKind() != kFsNtfs) {
        Err(u"%1: cannot be read"_s.arg(run.source));
        run.exitCode = kExitSource;
    }
    // Ordering as the results page would show it.
    Catalogue& catalogue = controller.catalogue();
    if (options.sort)
        catalogue.ApplySort(*options.sort, options.descending);
    else if (outcome.presentation.switchToPreviewOrder)
        catalogue.ApplySort(SortOrder::ByPreview, false);
    return run;
}

bool IsListing(const ScanController& controller) { return controller.LastMode() == ScanMode::Fast; }

}  // namespace

int CommandDrives(const Options& options) {
    DriveEnumerator drives;
    const std::vector<DriveInfo> list = drives.FillDriveList();
    if (!options.json && !list.empty())
        Out("DEVICE\tNAME\tFILE SYSTEM\tSPACE");
    for (const DriveInfo& drive : list) {
        if (options.json) {
            JsonObject object;
            object.Add("device", drive.device)
                .Add("name", drive.DisplayName())
                .Add("label", drive.label)
                .Add("fs", drive.fileSystem)
                .Add("removable", drive.removable)
                .Add("mount_point", drive.mountPoint)
                .Add("total", static_cast<int64_t>(drive.totalBytes))
                .AddOptional("free", drive.freeBytes ? std::optional<int64_t>(*drive.freeBytes) : std::nullopt)
                .Add("used_percent", drive.UsedPercent());
            Out(object.Text());
        } else {
            Out((drive.device + u'\t' + drive.DisplayName() + u'\t' + drive.fileSystem + u'\t' + drive.SpaceText())
                    .toUtf8());
        }
    }
    if (list.empty()) Err(u"no drive with a FAT, exFAT or NTFS file system was found"_s);
    return kExitOk;
}

int CommandScan(const Options& options) {
    ScanController controller;
    const ScanRun run = RunScanCommand(controller, options);
    if (run.cancelled || (run.exitCode != kExitOk && controller.catalogue().CatalogueCount() == 0)) return run.exitCode;
    Catalogue& catalogue = controller.catalogue();
    if (!options.search.isEmpty() && !catalogue.SearchRows(options.search) && !options.search.trimmed().isEmpty()) {
        Message(Str(StringId::CAPTION_NOT_FOUND));
        return run.interrupted ? kExitInterrupted : kExitOk;
    }
    const bool listing = IsListing(controller);
    if (!options.json && !catalogue.ResultTable().empty())
        Out((u"#\t"_s + Str(StringId::CAPTION_FILENAME) + u'\t' + Str(StringId::CAPTION_FILESIZE) + u'\t' +
             Str(StringId::CAPTION_FILEEXT))
                .toUtf8());
    for (const TableRow& row : catalogue.ResultTable()) {
        const int index = row[kColIndex].toInt();
        const Restoring& entry = catalogue.Entries().at(static_cast<size_t>(index));
        if (options.json)
            Out(EntryJson(index, entry, listing).Text());
        else
            Out((QString::number(entry.FileIndex) + u'\t' + entry.FileName + u'\t' + SizeToText(entry.FileSize) +
                 u'\t' + row[kColExt])
                    .toUtf8());
    }
    if (catalogue.CatalogueCount() > 0) Message(catalogue.ShowFoundCounts());
    if (run.interrupted) return kExitInterrupted;
    return run.exitCode;
}

namespace {

class TerminalRestore : public RestoreFrontEnd {
public:
    TerminalRestore(RestoreRunner& runner, const Options& options, const Catalogue& catalogue)
        : runner_(runner), options_(options),
          bar_(StderrIsTerminal() && !options.json ? std::make_unique<ProgressBar>(true) : nullptr) {
        for (int i = 0; i < catalogue.CatalogueCount(); ++i) {
            const Restoring& entry = catalogue.Entries().at(static_cast<size_t>(i));
            byEngineIndex_[entry.FileIndex] = {i, entry.FileName};
        }
    }
    void ProcessMessages() override {
        if (!Interrupted() || cancelRequested_) return;
        cancelRequested_ = true;
        runner_.Cancel();
        if (bar_) bar_->Finish();
        Err(u"stopping the restore after the file being written"_s);
    }
    void ShowRestoreProgress(int percent, const TimeLabels& labels) override {
        if (bar_) bar_->Show(percent, labels);
    }
    void FileRestored(const QString& path, qint64 size, uint32_t engineIndex) override {
        if (options_.json) {
            const auto& [index, name] = byEngineIndex_[engineIndex];
            JsonObject object;
            object.Add("index", index).Add("engine_index", engineIndex).Add("name", name).Add("path", path).Add(
                "size", static_cast<int64_t>(size));
            Out(object.Text());
        } else {
            Out((QString::number(engineIndex) + u'\t' + QString::number(size) + u'\t' + path).toUtf8());
        }
        if (size == 0) Err(u"%1: came out empty"_s.arg(path));
    }
    void FileFailed(const QString& path, uint32_t engineIndex) override {
        Err(u"%1: could not be restored (engine index %2)"_s.arg(path).arg(engineIndex));
    }
    void FinishBar() {
        if (bar_) bar_->Finish();
    }

private:
    RestoreRunner& runner_;
    const Options& options_;
    std::unique_ptr<ProgressBar> bar_;
    bool cancelRequested_ = false;
    std::map<uint32_t, std::pair<int, QString>> byEngineIndex_;
};

}  // namespace

int CommandRestore(const Options& options) {
    const QString chosen = QDir::cleanPath(QFileInfo(options.targetDir).absoluteFilePath()) + u'/';
    if (!EnsureWritableFolder(chosen)) {
        Message(Str(StringId::MSG_INF_NO_ACCESS));
        Err(u"%1: this folder cannot be written"_s.arg(chosen));
        return kExitTarget;
    }
    ScanController controller;
    const QString source = ResolveSource(options.source, controller.drives());
    if (controller.drives().FolderIsOnSource(chosen, source)) {
        Err(u"warning: %1 lies on the volume being scanned; writing there can overwrite the deleted "
            u"files that are to be restored"_s.arg(chosen));
        if (!AskYesNo(u"Restore there all the same?"_s, options.answer, true)) return kExitOk;
    }
    const ScanRun run = RunScanCommand(controller, options);
    if (run.cancelled) return run.exitCode;
    Catalogue& catalogue = controller.catalogue();
    if (catalogue.CatalogueCount() == 0) {
        if (run.exitCode == kExitOk) Err(u"nothing to restore"_s);
        return run.interrupted ? kExitInterrupted : run.exitCode;
    }

    // Marks: every admitted entry, the listed engine indexes, or the search hits.
    if (options.only) {
        std::set<uint32_t> missing = *options.only;
        for (int i = 0; i < catalogue.CatalogueCount(); ++i) {
            Restoring& entry = catalogue.Entry(i);
            entry.Restore = missing.erase(entry.FileIndex) != 0;
        }
        if (!missing.empty()) {
            QStringList list;
            for (uint32_t index : missing) list << QString::number(index);
            Err(u"no found file has the engine index %1 (%2 file(s) were found)"_s.arg(list.join(u", "_s))
                    .arg(controller.FoundCount()));
            return kExitUsage;
        }
    } else {
        catalogue.SetAllMarks(true);
    }
    if (!options.search.trimmed().isEmpty()) {
        if (!catalogue.SearchRows(options.search)) {
            Message(Str(StringId::CAPTION_NOT_FOUND));
            return run.interrupted ? kExitInterrupted : kExitOk;
        }
        std::set<int> hits;
        for (const TableRow& row : catalogue.ResultTable()) hits.insert(row[kColIndex].toInt());
        for (int i = 0; i < catalogue.CatalogueCount(); ++i)
            if (!hits.contains(i)) catalogue.Entry(i).Restore = false;
    }
    if (catalogue.CountMarked() == 0) {
        Message(Str(StringId::MSG_NO_FILE_SELECT));
        return kExitOk;
    }

    const QString restFolder = options.flat ? chosen : DatedRestoreFolder(chosen, QDate::currentDate());
    if (!EnsureWritableFolder(restFolder)) {
        Message(Str(StringId::MSG_NO_RESTFOLDER) + restFolder);
        return kExitTarget;
    }
    Message(u"Restoring into "_s + restFolder);

    RestoreRunner runner;
    const bool listing = IsListing(controller);
    if (options.keepPaths && listing)
        runner.subFolderOf = [](const Restoring& entry) { return SafeDirectoryComponents(entry.record.path); };
    ClearInterrupt();
    InstallInterruptHandler();
    TerminalRestore frontEnd(runner, options, catalogue);
    const RestoreResult result = runner.Run(controller.engine(), catalogue, restFolder, frontEnd);
    frontEnd.FinishBar();

    if (result.cancelled) {
        Err(u"restore cancelled: %1 file(s) written under their own names were removed"_s.arg(
            result.deletedOnCancel.size()));
        if (!result.written.isEmpty()) {
            Err(u"kept (written under changed names):"_s);
            for (const QString& path : result.written) Err(u"  "_s + path);
        }
        return kExitInterrupted;
    }
    Message(result.summary);
    if (result.someFilesFailed) {
        Message(Str(StringId::MSG_FOUND_EMPTY_FILES));
        return kExitSomeFailed;
    }
    if (run.interrupted) return kExitInterrupted;
    return run.exitCode;
}

}  // namespace vormand::cli
