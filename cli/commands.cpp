// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"

#include "cli/messages.h"
#include "cli/records_json.h"
#include "cli/terminal.h"
#include "core/sources/drives.h"
#include "core/sources/polkit_agent.h"
#include "core/recovery/file_naming.h"
#include "core/recovery/imager.h"
#include "core/recovery/restore.h"
#include "core/recovery/restore_target.h"
#include "core/recovery/scan.h"
#include "core/sources/source_lookup.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/texts/time_texts.h"
#include "core/sources/udisks.h"
#include "core/sources/volume_probe.h"
#include "core/sources/write_gate.h"

#include <QDate>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace vormand::cli {

using namespace Qt::StringLiterals;

namespace {

// Returns true only when stat succeeds and the path is a block device; a missing path gives false,
// as does any other stat failure.
bool IsBlockDevice(const QString& path) {
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISBLK(st.st_mode);
}

// Turns a CheckSource result into one translated line, with the source run through EscapeControls.
// SourceProblem::None gives an empty string. The callers in this file pass None only from the
// CannotOpen branch, and only after checking for it.
QString SourceProblemText(const QString& source, SourceProblem problem, int error) {
    const QString shown = EscapeControls(source);
    QString disk;
    int number = 0;
    switch (problem) {
    // For example, a source that SplitPartitionSource reads as disk "img" with number 5, where img
    // holds partitions 1 and 2, names 5 and lists "1, 2". A name that does not split gets the
    // plain not-found text.
    case SourceProblem::NotFound:
        // A partition that is not there: say which ones are.
        if (SplitPartitionSource(source, disk, number)) {
            QStringList numbers;
            for (const PartitionSpan& span : ReadPartitions(disk)) numbers << QString::number(span.number);
            // The disk has no readable partition table, so no numbers can be offered.
            if (numbers.isEmpty()) return Tr(StringId::CLI_NO_PARTITIONS).arg(EscapeControls(disk)).arg(number);
            return Tr(StringId::CLI_NO_SUCH_PARTITION).arg(EscapeControls(disk)).arg(number).arg(numbers.join(u", "_s));
        }
        return Tr(StringId::CLI_SOURCE_NOT_FOUND).arg(shown);
    case SourceProblem::PermissionDenied:
        // The disk group opens devices, not someone else's image file.
        return Tr(IsBlockDevice(source) ? StringId::CLI_SOURCE_DEVICE_DENIED : StringId::CLI_SOURCE_FILE_DENIED).arg(shown);
    case SourceProblem::NotAVolume: return Tr(StringId::CLI_SOURCE_NOT_A_VOLUME).arg(shown);
    // error is the system error number that CheckSource filled in, so strerror gives the reason
    // the read failed.
    case SourceProblem::Unreadable:
        return Tr(StringId::CLI_SOURCE_UNREADABLE).arg(shown, QString::fromLocal8Bit(std::strerror(error)));
    case SourceProblem::None: break;
    }
    return {};
}

// A device this user may not read that UDisks2 can open instead.
bool UDisksMayOpen(const QString& source, const Options& options) {
    // --no-udisks turns this off before any UDisks2 client is made. An empty BlockDeviceOfSource
    // result means there is no device for UDisks2 to look up.
    if (options.noUdisks) return false;
    const QString device = BlockDeviceOfSource(source);
    return !device.isEmpty() && UDisksClient().Find(device).has_value();
}

// Someone at the terminal can answer polkit's password question when
// UDisks2 opens the device; a desktop's own agent, if any, asks first.
std::unique_ptr<TerminalPolkitAgent> PasswordAgentFor(const QString& source, const Options& options) {
    // Polkit asks for a password only when someone can type it, so there is no agent when stdin is
    // not a terminal. The caller holds the pointer in a local, so the agent lives until that
    // command returns. This covers the whole scan, or the whole imaging run.
    if (options.noUdisks || !::isatty(STDIN_FILENO)) return nullptr;
    // Only a source that is denied to this user, and that UDisks2 could open, needs a password.
    // Every other case returns null.
    if (CheckSource(source) != SourceProblem::PermissionDenied || !UDisksMayOpen(source, options)) return nullptr;
    return TerminalPolkitAgent::Start();
}

// A source problem that stops the command before the scan.
bool StopsBeforeScan(SourceProblem problem, const QString& source, const Options& options) {
    // A permission problem still lets the scan go ahead when UDisks2 can open the device. Any
    // other problem stops it.
    if (problem == SourceProblem::None) return false;
    return problem != SourceProblem::PermissionDenied || !UDisksMayOpen(source, options);
}

// Each nonzero count goes to stderr on its own line; zero counts print nothing.
void ReportHidden(const HiddenCounts& hidden) {
    if (hidden.byType > 0) Err(Tr(StringId::CLI_HIDDEN_BY_TYPE).arg(hidden.byType));
    if (hidden.bySize > 0) Err(Tr(StringId::CLI_HIDDEN_BY_SIZE).arg(hidden.bySize));
    if (hidden.onVolume > 0) Err(Tr(StringId::CLI_HIDDEN_ON_VOLUME).arg(hidden.onVolume));
}

// The scan's window side on a terminal.
class TerminalScan : public ScanFrontEnd {
public:
    // A progress bar exists only for a terminal stderr without --json. Every use of bar_ below
    // checks for null.
    TerminalScan(ScanController& controller, const Options& options, const QString& source)
        : controller_(controller), options_(options), source_(source),
          bar_(StderrIsTerminal() && !options.json ? std::make_unique<ProgressBar>(true) : nullptr) {}

    // Polled during the scan. cancelRequested_ lets one interrupt cancel the scan once: later
    // polls return without cancelling again or repeating the message.
    void ProcessMessages() override {
        if (!Interrupted() || cancelRequested_) return;
        cancelRequested_ = true;
        controller_.CancelScan();
        if (bar_) bar_->Finish();
        // The stopping message names the mode the controller ran last.
        Err(Tr(controller_.LastMode() == ScanMode::Full ? StringId::CLI_STOPPING_FULL_SCAN : StringId::CLI_STOPPING_FAST_SCAN));
    }
    void ShowScanProgress(int percent, const TimeLabels& labels) override {
        if (bar_) bar_->Show(percent, labels);
    }
    // The bar is finished first, so the question does not print over the progress line.
    bool AskFullScan(const ScanOutcome& outcome) override {
        if (bar_) bar_->Finish();
        askedFullScan_ = true;
        QString question;
        // The file system has no fast scan, so the volume counts as unsupported until the user
        // accepts the full scan.
        if (outcome.end == ScanEnd::NoFastScan) {
            // Say what the volume is before anything about files.
            unsupported_ = true;
            Err(Tr(StringId::CLI_FAST_SCAN_NOT_FOR_FILE_SYSTEM).arg(EscapeControls(source_) + u": "_s + outcome.fileSystemName));
            question = FormatText(Str(StringId::MSG_NO_FAST_SCAN), {outcome.fileSystemName});
        } else {
            if (!controller_.engine().IsOpen()) {
                unsupported_ = true;
                Err(Tr(StringId::CLI_NO_FAST_SCAN_FILE_SYSTEM).arg(EscapeControls(source_)));
            }
            // Files were found but the choice of types or sizes hid them.
            ReportHidden(outcome.hidden);
            question = Str(StringId::MSG_INF_NOFOUNDFILES);
        }
        // acceptedFullScan_ keeps the reply. RunScanCommand then reports the hidden counts again
        // only when the full scan was accepted.
        const bool yes = AskYesNo(question, options_.answer, false);
        acceptedFullScan_ = yes;
        // Accepting clears the unsupported mark. A fresh bar replaces the finished one, but only
        // where a bar already existed, so --json and non-terminal runs stay without one.
        if (yes) {
            unsupported_ = false;
            if (bar_) bar_ = std::make_unique<ProgressBar>(true);
        }
        return yes;
    }

    // Read by RunScanCommand after RunScan returns, to pick the exit code and which messages to
    // print.
    bool Unsupported() const { return unsupported_; }
    bool AskedFullScan() const { return askedFullScan_; }
    bool AcceptedFullScan() const { return acceptedFullScan_; }
    void FinishBar() {
        if (bar_) bar_->Finish();
    }

private:
    // References to the caller's controller and options. In RunScanCommand both outlive this front
    // end.
    ScanController& controller_;
    const Options& options_;
    QString source_;
    std::unique_ptr<ProgressBar> bar_;
    // Set by the first interrupt seen, so that cancellation is requested only once.
    bool cancelRequested_ = false;
    bool unsupported_ = false;
    bool askedFullScan_ = false;
    bool acceptedFullScan_ = false;
};

// What a scan left for the command. cancelled means there is nothing to use and the command
// returns exitCode at once. interrupted means the scan stopped early but its results can still be
// listed.
struct ScanRun {
    int exitCode = kExitOk;
    bool interrupted = false;
    bool cancelled = false;
    QString source;
};

// Everything both commands do before using the catalogue.
ScanRun RunScanCommand(ScanController& controller, const Options& options, const QString& source) {
    // Checks the source, offers to stop when the source holds the temporary folder, builds the
    // ScanRequest from the options, runs the scan, and turns its outcome into messages and an exit
    // code. It ends by sorting the catalogue.
    ScanRun run;
    run.source = source;
    SetScanSource(source);
    int error = 0;
    // error receives the system error number for the Unreadable text.
    const SourceProblem problem = CheckSource(run.source, &error);
    // Nothing has been opened yet, so a source that cannot be used ends here with kExitSource.
    if (StopsBeforeScan(problem, run.source, options)) {
        Err(SourceProblemText(run.source, problem, error));
        run.exitCode = kExitSource;
        return run;
    }
    // Scanning the device that holds the temporary folder.
    const QString tempDevice = controller.drives().GetTempPathDrive();
    // Canonical paths resolve symbolic links, so a link to the device and the device's own name
    // compare equal.
    if (!tempDevice.isEmpty() && QFileInfo(tempDevice).canonicalFilePath() == QFileInfo(run.source).canonicalFilePath()) {
        // Declining is the user's choice, not an error: the exit code stays kExitOk, and cancelled
        // makes the callers return at once.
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
    // --only picks among the files the same options list, so it admits the same.
    request.admitAll = options.anyType;
    request.admitPartitions = options.partitionsAsFiles;
    request.admitOnVolume = options.includeLive;
    request.contentNames = options.contentNames;
    request.size = options.size;
    // The request counts as filtered only when types or sizes were given explicitly.
    request.filterActive = options.typesGiven || options.sizeGiven;
    request.keepPartialResults = true;
    request.checkAll = true;
    if (options.codePage) request.codePage = *options.codePage;
    // Only a listing by name needs the names' collation order.
    request.rankNames = options.sort == SortOrder::ByName;
    request.useUDisks = !options.noUdisks;

    // Started before RunScan, so that a polkit question raised while the device is opened can be
    // answered at the terminal.
    const std::unique_ptr<TerminalPolkitAgent> agent = PasswordAgentFor(run.source, options);
    TerminalScan frontEnd(controller, options, run.source);
    const ScanOutcome outcome = controller.RunScan(request, frontEnd);
    // The bar is closed before any of the messages below are written.
    frontEnd.FinishBar();
    // A message from the controller takes the place of any other explanation of why the source
    // could not be opened.
    if (outcome.end == ScanEnd::CannotOpen && outcome.message) {
        Err(Str(*outcome.message));
        run.exitCode = kExitSource;
        return run;
    }
    // With no message, a UDisks2 refusal is reported first. Next comes a source problem found
    // while opening, and failing both, that no fast-scan file system was found.
    if (outcome.end == ScanEnd::CannotOpen) {
        // Opened but too small or too odd to hold a volume at all.
        if (outcome.udisksError == UDisksError::NotAuthorized)
            Err(Tr(StringId::CLI_UDISKS_REFUSED).arg(EscapeControls(run.source), outcome.udisksDetail));
        else
            Err(outcome.sourceProblem != SourceProblem::None
                    ? SourceProblemText(run.source, outcome.sourceProblem, outcome.systemError)
                    : Tr(StringId::CLI_NO_FAST_SCAN_FILE_SYSTEM).arg(EscapeControls(run.source)));
        run.exitCode = kExitSource;
        return run;
    }
    if (outcome.message) Message(Str(*outcome.message));
    // A cancelled scan leaves nothing to list or restore, so it returns the interrupt exit code
    // with cancelled set.
    if (outcome.end == ScanEnd::Cancelled) {
        Err(Tr(StringId::CLI_SCAN_CANCELLED));
        run.exitCode = InterruptExitCode();
        run.cancelled = true;
        return run;
    }
    run.interrupted = outcome.interrupted;
    // The message shows how many files were found when their number was capped.
    if (outcome.capped) Message(FormatText(Str(StringId::MSG_FOUND_FILES_CAPPED), {QString::number(outcome.foundCount)}));
    if (run.interrupted) Err(Tr(StringId::CLI_SCAN_STOPPED).arg(controller.FoundCount()));
    // A file system without a fast scan, whose full scan was declined, ends with kExitSource.
    // Anything already in the catalogue still gets listed.
    if (frontEnd.Unsupported()) run.exitCode = kExitSource;
    // No engine was opened, no full-scan question was asked and nothing was found. NTFS is left
    // out of this case, since the full scan is never offered there.
    if (!controller.engine().IsOpen() && !frontEnd.AskedFullScan() && controller.FoundCount() == 0 &&
        controller.FileSystemKind() != kFsNtfs) {
        Err(Tr(StringId::CLI_CANNOT_BE_READ).arg(EscapeControls(run.source)));
        run.exitCode = kExitSource;
    }
    // Files hidden by the choice of types or sizes, unless the full-scan
    // question that ended the scan has said so already.
    if (!frontEnd.AskedFullScan() || frontEnd.AcceptedFullScan()) ReportHidden(outcome.hidden);
    // Ordering as the results page would show it.
    Catalogue& catalogue = controller.catalogue();
    // An explicit --sort wins. Failing that, preview order is used when the outcome asks for it;
    // otherwise the catalogue keeps the order it has.
    if (options.sort)
        catalogue.ApplySort(*options.sort, options.descending);
    else if (outcome.presentation.switchToPreviewOrder)
        catalogue.ApplySort(SortOrder::ByPreview, false);
    return run;
}

// A fast scan counts as a listing. Only then are folder paths shown, a whole disk's partitions
// named, and --keep-paths applied.
bool IsListing(const ScanController& controller) { return controller.LastMode() == ScanMode::Fast; }

// The source the scan reads: the named one, or --partition N of it.
QString ScanSource(const Options& options, const DriveEnumerator& drives) {
    // ResolveSource maps the name the user gave through the drive list. --partition N then narrows
    // it to that partition.
    const QString source = ResolveSource(options.source, drives);
    return options.partition ? PartitionSource(source, *options.partition) : source;
}

// A whole disk or disk image: partitions, and no volume at its start. Its
// listing names each file's partition.
bool IsWholeDisk(const QString& source) {
    // For example, a disk image whose probe finds no known file system at its start but a
    // partition table gives true. A plain FAT image gives false, because its kind is known.
    return ProbeVolume(source).kind == kFsUnknown && !ReadPartitions(source).empty();
}

// The rows --search leaves; false when a search found nothing (said so).
bool ApplySearch(Catalogue& catalogue, const Options& options) {
    // An empty or whitespace-only search keeps every row. A search that matches nothing prints the
    // not-found caption and returns false, and the callers then end without listing.
    if (options.search.trimmed().isEmpty() || catalogue.SearchRows(options.search)) return true;
    Message(Str(StringId::CAPTION_NOT_FOUND));
    return false;
}

}  // namespace

// Lists the drives, either as one JSON object per line or as tab-separated rows under a header.
// The header appears only in text mode and only when there are drives. The exit code is always
// kExitOk, even when no drive is found.
int CommandDrives(const Options& options) {
    DriveEnumerator drives;
    const std::vector<DriveInfo> list = drives.FillDriveList();
    if (!options.json && !list.empty())
        Out((Tr(StringId::CLI_DRIVES_DEVICE) + u'\t' + Tr(StringId::CLI_DRIVES_NAME) + u'\t' +
             Tr(StringId::CLI_DRIVES_FILE_SYSTEM) + u'\t' + Tr(StringId::CLI_DRIVES_SPACE))
                .toUtf8());
    for (const DriveInfo& drive : list) {
        if (options.json) {
            JsonObject object;
            object.Add("device", drive.device)
                .Add("name", drive.DisplayName())
                .Add("label", drive.label)
                .Add("fs", drive.fileSystem)
                .Add("removable", drive.removable)
                .Add("readable", drive.readable)
                .Add("mount_point", drive.mountPoint)
                .Add("total", static_cast<int64_t>(drive.totalBytes))
                .AddOptional("free", drive.freeBytes ? std::optional<int64_t>(*drive.freeBytes) : std::nullopt)
                .Add("used_percent", drive.UsedPercent());
            Out(object.Text());
        } else {
            // Labels come from the volumes.
            // A drive this user cannot read says so: scanning it needs rights.
            Out((drive.device + u'\t' + EscapeControls(drive.DisplayName()) + u'\t' + drive.fileSystem + u'\t' +
                 drive.SpaceText() + (drive.readable ? QString() : u'\t' + Tr(StringId::CLI_DRIVE_UNREADABLE_MARK)))
                    .toUtf8());
        }
    }
    if (list.empty()) Err(Tr(StringId::CLI_NO_DRIVES));
    return kExitOk;
}

namespace {

// What the listed bytes are, where they are not simply a deleted file's
// clusters in a row.
QString StateMarks(const FoundFacts& record) {
    // A damaged record shows only the damaged mark, in place of the state and joined marks. The
    // on-volume mark is added in either case. For example, a partial file that is also on the
    // volume gets a tab with the partial mark, then a tab with the on-volume mark.
    QString marks;
    // What a restore would give: a file listed overwritten or partial is
    // written only as a partial result.
    if (record.damaged) {
        marks += u'\t' + Tr(StringId::CLI_DAMAGED_MARK);
    } else {
        if (record.state == KOLVEX_STATE_NOT_RECOVERABLE) marks += u'\t' + Tr(StringId::CLI_NOT_RECOVERABLE_MARK);
        else if (record.state == KOLVEX_STATE_OVERWRITTEN) marks += u'\t' + Tr(StringId::CLI_OVERWRITTEN_MARK);
        else if (record.state == KOLVEX_STATE_PARTIAL) marks += u'\t' + Tr(StringId::CLI_PARTIAL_MARK);
        if (record.joined) marks += u'\t' + Tr(StringId::CLI_JOINED_MARK);
    }
    if (record.onVolume) marks += u'\t' + Tr(StringId::CLI_ON_VOLUME_MARK);
    return marks;
}

}  // namespace

// Runs the scan, narrows it by --search, and prints one line or JSON object per shown row, then
// the counts.
int CommandScan(const Options& options) {
    ScanController controller;
    const ScanRun run = RunScanCommand(controller, options, ScanSource(options, controller.drives()));
    // The command returns early when the scan was cancelled, or when it failed and found nothing.
    // A failed scan that still found entries lists them and then returns its error code.
    if (run.cancelled || (run.exitCode != kExitOk && controller.catalogue().CatalogueCount() == 0)) return run.exitCode;
    Catalogue& catalogue = controller.catalogue();
    // Even when a search finds nothing, an interrupted scan still ends with the interrupt exit
    // code.
    if (!ApplySearch(catalogue, options)) return run.interrupted ? InterruptExitCode() : kExitOk;
    const bool listing = IsListing(controller);
    const ScanUnit unit = ScanUnitOf(controller.FileSystemKind());
    // Partition names are shown only for a listing of a whole disk.
    const bool partitioned = listing && IsWholeDisk(run.source);
    // One partition of a disk, by --partition or named DISK/pN.
    std::optional<int> sourcePartition = options.partition;
    QString disk;
    int number = 0;
    // A source named DISK/pN supplies the partition number only when --partition was not given.
    if (!sourcePartition && SplitPartitionSource(run.source, disk, number)) sourcePartition = number;
    // The header appears only in text mode and only when rows will follow.
    if (!options.json && !catalogue.ShownRows().empty())
        Out((u"#\t"_s + Str(StringId::CAPTION_FILENAME) + u'\t' + Str(StringId::CAPTION_FILESIZE) + u'\t' +
             Str(StringId::CAPTION_FILEEXT) + u'\t' + Tr(StringId::CLI_FOLDER_COLUMN))
                .toUtf8());
    const OutBatch batch;
    for (const int index : catalogue.ShownRows()) {
        const Restoring& entry = catalogue.Entries().at(static_cast<size_t>(index));
        // The text row holds the engine index, name, size, type text, folder and state marks, plus
        // a mark for unread sectors. Every string taken from the volume passes through
        // EscapeControls first.
        if (options.json)
            Out(EntryJson(index, entry, listing, unit, partitioned, sourcePartition).Text());
        else
            Out((QString::number(entry.FileIndex) + u'\t' + EscapeControls(entry.FileName) + u'\t' +
                 SizeToText(entry.FileSize) + u'\t' + EscapeControls(catalogue.RowText(index, kColExt)) + u'\t' +
                 EscapeControls(DisplayPath(entry.record.path, listing)) +
                 StateMarks(entry.record) +
                 (entry.record.unreadSectors ? u'\t' + Tr(StringId::CLI_UNREAD_SECTORS_MARK) : QString()))
                    .toUtf8());
    }
    // Selected: what a restore of the same command would restore, so that
    // the two counts agree.
    catalogue.MarkShownRows();
    // The counts are printed only when the catalogue holds entries.
    if (catalogue.CatalogueCount() > 0) Message(catalogue.ShowShownCounts());
    // An interrupted scan returns the interrupt code in place of the scan's own exit code.
    if (run.interrupted) return InterruptExitCode();
    return run.exitCode;
}

namespace {

// The restore's side on a terminal. The restore reports files by engine index, so the constructor
// builds a map from each engine index to its catalogue row and file name. If two entries share an
// index, the later one's row and name win.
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
    // Same once-only cancel as the scan's front end. The restore is asked to stop, and the
    // stopping message is printed once.
    void ProcessMessages() override {
        if (!Interrupted() || cancelRequested_) return;
        cancelRequested_ = true;
        runner_.Cancel();
        if (bar_) bar_->Finish();
        Err(Tr(StringId::CLI_STOPPING_RESTORE));
    }
    void ShowRestoreProgress(int percent, const TimeLabels& labels) override {
        if (bar_) bar_->Show(percent, labels);
    }
    // One line per file on stdout. A file that came out with zero bytes also gets a warning on
    // stderr.
    void FileRestored(const QString& path, qint64 size, uint32_t engineIndex) override {
        if (options_.json)
            Out(Line(engineIndex, u"restored"_s, path, size).Text());
        else
            Out((QString::number(engineIndex) + u'\t' + QString::number(size) + u'\t' + EscapeControls(path)).toUtf8());
        if (size == 0) Err(Tr(StringId::CLI_CAME_OUT_EMPTY).arg(EscapeControls(path)));
    }
    // In JSON mode the failure is written to stdout, and in both modes it also goes to stderr. An
    // empty reason becomes a JSON null and the shorter message.
    void FileFailed(const QString& path, uint32_t engineIndex, const QString& reason) override {
        if (options_.json) {
            JsonObject line = Line(engineIndex, u"failed"_s, {}, 0);
            if (reason.isEmpty())
                line.AddNull("reason");
            else
                line.Add("reason", reason);
            Out(line.Text());
        }
        // One pass: a name from the volume may itself hold "%2".
        if (reason.isEmpty())
            Err(Tr(StringId::CLI_COULD_NOT_BE_RESTORED).arg(EscapeControls(path), QString::number(engineIndex)));
        else
            Err(Tr(StringId::CLI_COULD_NOT_BE_RESTORED_WHY)
                        .arg(EscapeControls(path), QString::number(engineIndex), EscapeControls(reason)));
    }
    // The file name comes from the map, and the partial file's path from the restore.
    void FileKeptPartial(const QString& partPath, qint64 size, uint32_t engineIndex) override {
        if (options_.json) Out(Line(engineIndex, u"partial"_s, partPath, size).Text());
        const QString name = byEngineIndex_[engineIndex].second;
        Err(Tr(StringId::CLI_KEPT_PARTIAL).arg(EscapeControls(name), EscapeControls(partPath)));
    }
    void FinishBar() {
        if (bar_) bar_->Finish();
    }

private:
    // Builds one JSON line for a file. A path left empty, as FileFailed passes it, is written as a
    // null written_to, and size is written as a 64-bit number.
    JsonObject Line(uint32_t engineIndex, const QString& result, const QString& path, qint64 size) {
        const auto& [index, name] = byEngineIndex_[engineIndex];
        JsonObject object;
        object.Add("index", index).Add("engine_index", engineIndex).Add("name", name);
        if (path.isEmpty())
            object.AddNull("written_to");
        else
            object.Add("written_to", path);
        object.Add("size", static_cast<int64_t>(size)).Add("result", result);
        return object;
    }

    RestoreRunner& runner_;
    const Options& options_;
    std::unique_ptr<ProgressBar> bar_;
    bool cancelRequested_ = false;
    std::map<uint32_t, std::pair<int, QString>> byEngineIndex_;
};

}  // namespace

// Checks in an order that creates nothing until it must: target folder, source,
// source-versus-target gate, scan, marking, and only then the restore folder.
int CommandRestore(const Options& options) {
    // A link to a folder is the folder the user means: resolved here, once.
    const QString chosen = ResolvedFolder(QDir::cleanPath(QFileInfo(options.targetDir).absoluteFilePath()) + u'/');
    // An existing file in the target's place ends the command before any scan, with kExitTarget.
    if (const QFileInfo target(options.targetDir); target.exists() && !target.isDir()) {
        Err(Tr(StringId::CLI_TO_IS_FILE).arg(EscapeControls(options.targetDir)));
        return kExitTarget;
    }
    ScanController controller;
    const QString source = ScanSource(options, controller.drives());
    // A source that cannot be read leaves no empty folder behind.
    int error = 0;
    // The same stop rule as in RunScanCommand, but checked before the target is touched.
    if (const SourceProblem problem = CheckSource(source, &error); StopsBeforeScan(problem, source, options)) {
        Err(SourceProblemText(source, problem, error));
        return kExitSource;
    }
    // Decided before anything is created at the target: even an empty
    // folder can take the place of a deleted one. A partition named DISK/pN
    // or by --partition is guarded as the range of DISK it is.
    SetScanSource(source);
    const WriteGate gate(source);
    // The first check passes false. When the target may lie on the source, the user is asked, and
    // a yes repeats the check with true.
    TargetDecision target = CheckFolderTarget(chosen, gate, false);
    if (target.outcome == TargetDecision::Outcome::AskOnSource) {
        // The wording depends on whether the gate knows the folder is on the source or only cannot
        // rule it out.
        const bool known = gate.Where(chosen) == Placement::OnSource;
        Err(Tr(known ? StringId::CLI_TARGET_ON_SOURCE : StringId::CLI_TARGET_MAYBE_ON_SOURCE)
                .arg(EscapeControls(chosen), EscapeControls(source)));
        if (!AskYesNo(Tr(StringId::CLI_RESTORE_THERE_ANYWAY), options.answer, false)) {
            Err(Tr(StringId::CLI_REFUSED_ON_SOURCE));
            return kExitFailure;
        }
        target = CheckFolderTarget(chosen, gate, true);
    }
    // Any outcome other than Ready, including a confirmed one that still is not Ready, counts as a
    // folder that cannot be written.
    if (target.outcome != TargetDecision::Outcome::Ready) {
        Err(Tr(StringId::CLI_FOLDER_NOT_WRITABLE).arg(EscapeControls(chosen)));
        return kExitTarget;
    }
    const ScanRun run = RunScanCommand(controller, options, source);
    if (run.cancelled) return run.exitCode;
    Catalogue& catalogue = controller.catalogue();
    // The nothing-to-restore message is printed only when the scan itself reported no error;
    // otherwise its own message already explains.
    if (catalogue.CatalogueCount() == 0) {
        if (run.exitCode == kExitOk) Err(Tr(StringId::CLI_NOTHING_TO_RESTORE));
        return run.interrupted ? InterruptExitCode() : run.exitCode;
    }

    // What is listed: the admitted files, narrowed by --search. Marked: all
    // of them, or those --only names, which must be among them.
    if (!ApplySearch(catalogue, options)) return run.interrupted ? InterruptExitCode() : kExitOk;
    // Returns the --only indices that are not among the shown rows. For example, --only 3,7 where
    // 7 is not listed prints "7" with the shown-row count and exits with kExitUsage.
    const std::set<uint32_t> missing = catalogue.MarkShownRows(options.only);
    if (!missing.empty()) {
        QStringList list;
        for (uint32_t index : missing) list << QString::number(index);
        Err(Tr(StringId::CLI_ONLY_NOT_LISTED).arg(list.join(u", "_s)).arg(catalogue.ShownRows().size()));
        return kExitUsage;
    }
    if (catalogue.CountMarked() == 0) {
        Message(Str(StringId::MSG_NO_FILE_SELECT));
        return kExitOk;
    }
    Message(catalogue.ShowShownCounts());

    // --flat writes straight into the chosen folder; otherwise into a subfolder dated with today's
    // date.
    const QString restFolder = options.flat ? chosen : DatedRestoreFolder(chosen, QDate::currentDate());
    if (!EnsureWritableFolder(restFolder)) {
        Message(Str(StringId::MSG_NO_RESTFOLDER) + restFolder);
        return kExitTarget;
    }
    Message(Tr(StringId::CLI_RESTORING_INTO).arg(EscapeControls(restFolder)));

    RestoreRunner runner;
    runner.options.keepPartial = options.keepPartial;
    // On cancellation the files already restored are kept.
    runner.options.cancelMode = CancelMode::KeepRestored;
    // Folder paths are kept only for a listing, where records carry paths. SafeDirectoryComponents
    // builds each entry's subfolder from its path.
    if (options.keepPaths && IsListing(controller))
        runner.options.subFolderOf = [](const Restoring& entry) { return SafeDirectoryComponents(entry.record.path); };
    // Every Ctrl-C from here on only asks the restore to stop, which it does
    // within a second; ending the program at once would leave a NAME.part.
    ClearInterrupt();
    // The interrupt flag left from the scan is cleared first. The restore then starts uncancelled,
    // and each new Ctrl-C only asks it to stop.
    InstallInterruptHandler(false);
    TerminalRestore frontEnd(runner, options, catalogue);
    const RestoreResult result = runner.Run(controller.engine(), catalogue, restFolder, frontEnd);
    frontEnd.FinishBar();

    // A cancelled restore reports how many files were written and returns the interrupt code.
    if (result.cancelled) {
        Err(Tr(StringId::CLI_RESTORE_INTERRUPTED).arg(result.written.size()));
        return InterruptExitCode();
    }
    Message(result.summary);
    for (const QString& path : std::as_const(result.namesRefused))
        Err(Tr(StringId::CLI_NAME_REFUSED_BY_TARGET).arg(EscapeControls(path)));
    // Failed and partial files are counted together. For example, 2 failures with 0 partial gives
    // 2.
    if (result.someFilesFailed) {
        const int failed = result.failedCount + result.partialCount;
        if (failed > 0) Err(Tr(StringId::CLI_SOME_FAILED_COUNT).arg(failed));
        // The general guesses only where a file's own reason is not known.
        const bool allSaidWhy = result.partialCount == 0 && result.failures.size() == result.failedCount &&
                                std::all_of(result.failures.cbegin(), result.failures.cend(),
                                            [](const RestoreFailure& f) { return !f.reason.isEmpty(); });
        // The general hint is skipped only when there are no partial files, and every failed file
        // is listed with a non-empty reason.
        if (!allSaidWhy) Message(Str(StringId::MSG_FOUND_EMPTY_FILES));
        return kExitSomeFailed;
    }
    // Without failures, an interrupted scan still returns the interrupt code.
    if (run.interrupted) return InterruptExitCode();
    return run.exitCode;
}

namespace {

// A negative remaining time, which means not yet known, is shown as "?".
QString ImagingLine(const ImagingProgress& p) {
    const QString left = p.remainingMs < 0 ? u"?"_s : MsToClockText(p.remainingMs);
    return Tr(StringId::CLI_IMAGING_PROGRESS_LINE)
        .arg(SizeToText(p.rescued), SizeToText(p.size), SizeToText(p.bad))
        .arg(p.errorAreas)
        .arg(SizeToText(static_cast<qint64>(p.bytesPerSecond)), left);
}

}  // namespace

// Copies the source into an image file, with a map file beside it. An existing map makes the run
// continue from where it stopped. Each way the copy can end is mapped to a message and an exit
// code.
int CommandImage(const Options& options) {
    const QString source = ResolveSource(options.source, DriveEnumerator());
    const QString image = QFileInfo(options.imagePath).absoluteFilePath();
    const QString map = MapPathFor(image);
    ImagingOptions imaging;
    imaging.retries = options.retries;
    imaging.useUDisks = !options.noUdisks;
    imaging.commandLine = u"vormand-cli image "_s + source + u' ' + image;
    // The imager polls this to stop at its next read.
    imaging.stopRequested = [] { return Interrupted(); };
    // Asked before anything is created: the gate cannot always tell whether
    // a folder lies on the card.
    if (ImageTargetVerdict(image, source) == GateVerdict::Ask) {
        Err(Tr(StringId::CLI_TARGET_MAYBE_ON_SOURCE).arg(EscapeControls(image), EscapeControls(source)));
        if (!AskYesNo(Tr(StringId::CLI_WRITE_IMAGE_THERE_ANYWAY), options.answer, false)) return kExitTarget;
        // The user's yes is passed on, so the imager does not refuse the target as maybe lying on
        // the source.
        imaging.targetConfirmed = true;
    }
    // An existing map means the run resumes, and that is said before the copy starts.
    if (QFileInfo::exists(map)) Err(Tr(StringId::CLI_IMAGING_RESUMED).arg(EscapeControls(map)));

    // Ctrl-C and SIGTERM stop the copy at its next read; image and map then
    // go on from there.
    InstallInterruptHandler(false);
    InstallTerminateHandler();
    Imager imager;
    const std::unique_ptr<TerminalPolkitAgent> agent = PasswordAgentFor(source, options);
    const bool terminal = StderrIsTerminal() && !options.json;
    qint64 lastLine = 0;
    QElapsedTimer clock;
    clock.start();
    // A JSON object per progress report. On a terminal, one line is redrawn in place: "\r" returns
    // to the line's start and "\x1b[K" erases the rest. Otherwise a line is written at most every
    // 5 seconds.
    const ImagingResult result = imager.Run(source, image, imaging, [&](const ImagingProgress& p) {
        if (options.json) {
            JsonObject object;
            object.Add("rescued", static_cast<int64_t>(p.rescued))
                .Add("size", static_cast<int64_t>(p.size))
                .Add("unread", static_cast<int64_t>(p.bad))
                .Add("error_areas", p.errorAreas)
                .Add("rate", static_cast<int64_t>(p.bytesPerSecond))
                .Add("remaining_ms", static_cast<int64_t>(p.remainingMs));
            Out(object.Text());
        } else if (terminal) {
            std::fputs(("\r\x1b[K" + ImagingLine(p)).toUtf8().constData(), stderr);
            std::fflush(stderr);
        } else if (clock.elapsed() - lastLine >= 5000) {
            // A log, not a terminal: a line now and then.
            lastLine = clock.elapsed();
            Err(ImagingLine(p));
        }
    });
    // Erases the progress line, so the result messages start on a clean line.
    if (terminal) std::fputs("\r\x1b[K", stderr);

    const QString shownSource = EscapeControls(source);
    const QString shownImage = EscapeControls(image);
    // Computed once, for the cases below that report a system error.
    const QString why = QString::fromLocal8Bit(std::strerror(result.systemError));
    switch (result.end) {
    case ImagingEnd::Finished:
        // Only a copy with no unread bytes is a full success. Otherwise the last progress line and
        // the map's name are printed, and the result is kExitSomeFailed.
        if (result.progress.bad == 0) {
            Err(Tr(StringId::CLI_IMAGING_ALL_READ).arg(shownImage, SizeToText(result.progress.size)));
            return kExitOk;
        }
        Err(ImagingLine(result.progress));
        Err(Tr(StringId::CLI_IMAGING_SOME_UNREAD)
                .arg(shownImage, SizeToText(result.progress.bad), QString::number(result.progress.errorAreas),
                     EscapeControls(map)));
        return kExitSomeFailed;
    // The image and map are kept, so a later run can go on from here.
    case ImagingEnd::Interrupted:
        Err(ImagingLine(result.progress));
        Err(Tr(StringId::CLI_IMAGING_INTERRUPTED).arg(shownImage, EscapeControls(map)));
        return InterruptExitCode();
    case ImagingEnd::SourceNotFound: Err(Tr(StringId::CLI_SOURCE_NOT_FOUND).arg(shownSource)); return kExitSource;
    case ImagingEnd::NotAVolume: Err(Tr(StringId::CLI_SOURCE_NOT_A_VOLUME).arg(shownSource)); return kExitSource;
    case ImagingEnd::SourceDenied:
        Err(SourceProblemText(source, SourceProblem::PermissionDenied, result.systemError));
        return kExitSource;
    case ImagingEnd::UDisksRefused: Err(Tr(StringId::CLI_UDISKS_REFUSED).arg(shownSource, result.detail)); return kExitSource;
    case ImagingEnd::SourceUnreadable: Err(Tr(StringId::CLI_SOURCE_UNREADABLE).arg(shownSource, why)); return kExitSource;
    // A target known to be on the source and one that may be there get the same message.
    case ImagingEnd::TargetOnSource:
    case ImagingEnd::TargetMaybeOnSource: Err(Tr(StringId::CLI_IMAGE_ON_SOURCE).arg(shownImage, shownSource)); return kExitTarget;
    case ImagingEnd::ImageExists: Err(Tr(StringId::CLI_IMAGE_EXISTS).arg(shownImage, EscapeControls(map))); return kExitTarget;
    case ImagingEnd::MapUnreadable:
        // The imager's detail is preferred over the system error text.
        Err(Tr(StringId::CLI_IMAGE_MAP_UNREADABLE).arg(EscapeControls(map), result.detail.isEmpty() ? why : result.detail));
        return kExitTarget;
    case ImagingEnd::CannotCreateImage: Err(Tr(StringId::CLI_IMAGE_CANNOT_CREATE).arg(shownImage, why)); return kExitTarget;
    case ImagingEnd::WriteFailed: Err(Tr(StringId::CLI_IMAGE_WRITE_FAILED).arg(shownImage, why)); return kExitTarget;
    }
    // Reached only for an end value not named in the switch.
    return kExitFailure;
}

}  // namespace vormand::cli
