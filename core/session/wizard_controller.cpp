// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/session/wizard_controller.h"

#include "core/recovery/catalogue.h"
#include "core/recovery/restore_target.h"
#include "core/sources/udisks.h"
#include "core/sources/volume_probe.h"
#include "core/support/app_data.h"
#include "core/support/version.h"
#include "core/support/web_address.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/texts/time_texts.h"
#include "core/wizard/results_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

#include <unistd.h>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// The starting bar for each page, and for each inner page of the delivery page. Buttons later
// adjusts enabling from the selection and the delivery's state. Pages not listed keep ButtonBar's
// defaults.
ButtonBar ButtonBarFor(int page, int innerPage) {
    ButtonBar bar;
    switch (page) {
    case PageWelcome:
        break;
    case PageSelectDrive:
        bar.backVisible = true;
        break;
    case PageMode:
        // The mode buttons go on.
        bar.backVisible = true;
        bar.nextEnabled = false;
        break;
    case PageOptions:
        bar.backVisible = true;
        bar.nextText = StringId::CAPTION_SCAN;
        bar.glyphRight = false;
        bar.nextWidth = 180;
        break;
    case PageProgress:
    case PageSaving:
        bar.nextText = StringId::CAPTION_CANCEL;
        bar.glyphRight = false;
        break;
    case PageResults:
        bar.backVisible = true;
        bar.nextText = StringId::CAPTION_RESTORE;
        bar.glyphRight = false;
        bar.nextWidth = 180;
        bar.thirdVisible = true;
        bar.thirdEnabled = false;  // until a file is selected
        bar.thirdText = StringId::CAPTION_VIEW;
        break;
    case PageSelectPath:
        // The target buttons go on.
        bar.backVisible = true;
        bar.nextText = StringId::CAPTION_RESTORE;
        bar.glyphRight = false;
        bar.nextEnabled = false;
        bar.nextWidth = 180;
        break;
    case PageFTPDVD:
        bar.glyphRight = false;
        switch (innerPage) {
        case PageFilesFTP:
            bar.backVisible = true;
            bar.nextText = StringId::CAPTION_UPLOAD;
            bar.nextWidth = 180;
            bar.title = StringId::CAPTION_FTP_TITLE;
            break;
        case PageFTP:
            bar.nextText = StringId::CAPTION_CANCEL;
            bar.title = StringId::CAPTION_FTP_TITLE;
            break;
        case PageFilesDVD:
            bar.backVisible = true;
            bar.nextText = StringId::CAPTION_BURN;
            bar.nextWidth = 180;
            bar.title = StringId::CAPTION_DVD_TITLE;
            break;
        // Any inner page other than the three named gets the burn layout, with the header's close
        // button off.
        default:  // PageBurn
            bar.nextText = StringId::CAPTION_CANCEL;
            bar.nextEnabled = false;
            bar.title = StringId::CAPTION_DVD_TITLE;
            bar.headerCloseEnabled = false;
            break;
        }
        break;
    case PageFinal:
        bar.nextText = StringId::CAPTION_CLOSE_BUTTON;
        bar.nextWidth = 180;
        bar.thirdVisible = true;
        bar.thirdEnabled = true;
        bar.thirdText = StringId::CAPTION_NEW_SEARCH;
        bar.thirdWidth = 180;
        break;
    default:
        break;
    }
    return bar;
}

// Block devices with a size that this user may not read: they cannot be
// listed (their file system cannot be probed), so the drive page says why.
int UnreadableDevices(const DriveEnumerator& drives) {
    // Group membership is no answer for root (what root may not open, a
    // container or a security module keeps from it).
    if (geteuid() == 0) return 0;
    // Only entries whose sysfs size reads as a positive number are checked, so slots with nothing
    // in them, such as a reader without a card, are not counted.
    int count = 0;
    // Each sysfs entry is matched by name to a node under devRoot, and that node is the one
    // opened.
    const QStringList names = QDir(drives.sysfsRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& name : names) {
        QFile size(drives.sysfsRoot + u'/' + name + u"/size"_s);
        if (!size.open(QIODevice::ReadOnly) || size.readAll().trimmed().toLongLong() <= 0) continue;
        if (CheckSource(drives.devRoot + u'/' + name) == SourceProblem::PermissionDenied) ++count;
    }
    return count;
}

// What an added source offers: each partition of an image file with a
// partition table, as the list offers those of a whole disk, and the whole
// image after them when it has several (every partition at once, and the
// full scan of the space between them); otherwise the source itself.
std::vector<DriveInfo> OfferedSources(const DriveEnumerator& drives, const QString& path) {
    // Example: an image file with three partitions offers the three partitions and then the whole
    // image; with one partition, only that partition. A path that is not a file goes straight to
    // Describe.
    std::vector<DriveInfo> sources;
    if (QFileInfo(path).isFile()) {
        sources = drives.DescribeSources(path);
        const auto partitions =
            std::count_if(sources.begin(), sources.end(), [](const DriveInfo& d) { return d.partition != 0; });
        // With fewer than two partitions, the described list is returned as it is, even when
        // empty.
        if (partitions < 2) return sources;
    }
    // When Describe finds nothing, the result holds only the partitions, or nothing.
    if (std::optional<DriveInfo> whole = drives.Describe(path)) sources.push_back(std::move(*whole));
    return sources;
}

}  // namespace

// A null enumerator makes the delegated constructor use the scan controller's own, so the drive
// page and scans read the same one.
WizardController::WizardController(QObject* parent) : WizardController(nullptr, parent) {}

WizardController::WizardController(DriveEnumerator& drives, QObject* parent) : WizardController(&drives, parent) {}

// scan_ is created before drives_ may be bound to the enumerator it holds.
WizardController::WizardController(DriveEnumerator* drives, QObject* parent)
    : QObject(parent),
      scan_(std::make_unique<ScanSession>()),
      restore_(std::make_unique<RestoreSession>()),
      drives_(drives ? *drives : scan_->controller().drives()) {
    connect(scan_.get(), &ScanSession::progress, this, [this](int percent, const TimeLabels& labels) {
        Q_EMIT scanProgress(percent, labels.ElapsedText(), labels.RemainingText());
    });
    connect(scan_.get(), &ScanSession::loading, this, [this](int foundCount) {
        // Small finds load quickly, so only finds above kOverlayAbove raise the loading notice.
        if (foundCount > kOverlayAbove) Q_EMIT scanLoading();
    });
    connect(scan_.get(), &ScanSession::finished, this, &WizardController::OnScanFinished);
    connect(restore_.get(), &RestoreSession::progress, this, [this](int percent, const TimeLabels& labels) {
        Q_EMIT restoreProgress(percent, labels.ElapsedText(), labels.RemainingText());
    });
    connect(restore_.get(), &RestoreSession::finished, this, &WizardController::OnRestoreFinished);
    // After the progress shown for it has closed.
    connect(&imaging_, &ImagingSession::finished, this, &WizardController::OnImagingFinished, Qt::QueuedConnection);
    // Started by OpenRestFolder; on its first tick away from the pages showing the waiting files,
    // it stops itself.
    recountTimer_.setInterval(10000);
    connect(&recountTimer_, &QTimer::timeout, this, [this] {
        // Only while the delivery shows the files waiting.
        const int inner = InnerPage();
        if (!delivery_ || page_ != PageFTPDVD || (inner != PageFilesFTP && inner != PageFilesDVD)) {
            recountTimer_.stop();
            return;
        }
        delivery_->RecountFiles();
    });
}

// closing_ is set first, so finish signals arriving during teardown are ignored by the handlers.
WizardController::~WizardController() {
    closing_ = true;
    restore_.reset();
    // A restore stopped by the close leaves no empty dated folder behind,
    // as a cancel does not.
    if (target_ == RestoreTarget::Folder && !restFolder_.isEmpty()) RemoveEmptyFolder(restFolder_);
    scan_.reset();
    delivery_.reset();
    // The work is stopped and waited for before its working folder goes.
    if (!appFolder_.isEmpty()) ClearFolderFiles(appFolder_);
}

// An empty selection gives kFsUnknown without probing anything.
void WizardController::ReadKind() { fileSystemKind_ = selected_.isEmpty() ? kFsUnknown : drives_.GetFileSystemKind(selected_); }

void WizardController::GoTo(int page) {
    page_ = page;
    // On the drive page the entry chosen decides; during a scan or a
    // restore the volume is left to the work.
    if (page != PageSelectDrive && page != PageProgress && page != PageSaving) ReadKind();
}

// ---------------------------------------------------------------- settings

void WizardController::LoadSettings(QSettings& store, const QDate& today) {
    // The working folder depends on today. The delivery session is made and connected only on the
    // first call, with this store.
    settings_ = LoadMainSettings(store);
    fullScan_ = settings_.fullScan;
    pathForTempFiles_ = PathForTempFiles(settings_);
    appFolder_ = AppFolderFor(pathForTempFiles_, today);
    if (!delivery_) {
        delivery_ = std::make_unique<DeliverySession>(&store);
        ConnectDelivery();
    }
}

void WizardController::SyncInnerPage() {
    if (delivery_) innerPage_ = delivery_->InnerPage();
}

void WizardController::ConnectDelivery() {
    DeliverySession* delivery = delivery_.get();
    // Its questions arise inside its own calls: asked from the top of the
    // event loop. Its messages already come from there.
    connect(
        delivery, &DeliverySession::question, this,
        [this, delivery](StringId id) {
            // The answer goes through a QPointer, so an answer given after the delivery session is
            // gone is dropped.
            Q_EMIT asked(AskYesNo(id, [delivery = QPointer<DeliverySession>(delivery)](bool yes) -> std::optional<Question> {
                if (delivery) delivery->Answer(yes);
                return std::nullopt;
            }));
        },
        Qt::QueuedConnection);
    connect(delivery, &DeliverySession::message, this, [this](const QString& text) { Q_EMIT asked(Notice(text)); });
    connect(delivery, &DeliverySession::buttonsChanged, this, [this] {
        // The inner page is copied before buttonsChanged, so the rebuilt bar matches the
        // delivery's new inner page.
        SyncInnerPage();
        Q_EMIT buttonsChanged();
    });
    connect(delivery, &DeliverySession::delivered, this, [this](const QString& where, const QString& summary) {
        // Delivered points restFolder_ at where the files went and moves to the final page before
        // the window hears of it.
        Delivered(where);
        Q_EMIT delivered(where, summary);
    });
}

// Only updates the in-memory settings; nothing is written here.
void WizardController::StoreSettings() {
    settings_.fullScan = fullScan_;
    settings_.isFirstExecute = false;
}

std::optional<Question> WizardController::ChangeSettings(const QString& tempRoot, bool checkAll, bool contentNames,
                                                        const QDate& today, bool onSourceConfirmed) {
    // needRestoring_ is set whatever the outcome, so the next restore is made afresh with the new
    // options.
    settings_.checkAll = checkAll;
    settings_.contentNames = contentNames;
    needRestoring_ = true;
    const auto store = [this, tempRoot, today] {
        pathForTempFiles_ = tempRoot;
        settings_.filesAppFolder = tempRoot;
        appFolder_ = AppFolderFor(tempRoot.isEmpty() ? PathForTempFiles(settings_) : tempRoot, today);
    };
    // An empty root, or the same root, is stored without a check; the trailing slash is added to
    // both sides, so "/tmp/a" matches "/tmp/a/". An empty root leaves the working folder to
    // PathForTempFiles of the settings.
    if (tempRoot.isEmpty() || WithTrailingSlash(tempRoot) == WithTrailingSlash(pathForTempFiles_)) {
        store();
        return std::nullopt;
    }
    // The same check as the dialog's Browse button.
    const TargetDecision decision = CheckFolderTarget(tempRoot, gate_, onSourceConfirmed, WriteKind::WorkingFolder);
    switch (decision.outcome) {
    case TargetDecision::Outcome::Ready:
        store();
        return std::nullopt;
    case TargetDecision::Outcome::AskOnSource:
        // On Yes the call repeats as confirmed, reading checkAll and contentNames from settings_,
        // which this call has already set.
        return OnSourceQuestion([this, tempRoot, today](bool yes) -> std::optional<Question> {
            if (!yes) return std::nullopt;
            return ChangeSettings(tempRoot, settings_.checkAll, settings_.contentNames, today, true);
        });
    default:
        // NoAccess and NoRestFolder both show the no-access notice.
        return Notice(Str(StringId::MSG_INF_NO_ACCESS));
    }
}

// ---------------------------------------------------------------- drive page

WizardController::DriveOffer WizardController::OfferDrives() {
    // Added sources follow the enumerated drives, and any device already listed is skipped, so a
    // source is offered once.
    DriveOffer offer;
    offer.drives = drives_.FillDriveList();
    for (const QString& path : std::as_const(addedSources_)) {
        for (DriveInfo& info : OfferedSources(drives_, path)) {
            const QString& device = info.device;
            if (std::any_of(offer.drives.begin(), offer.drives.end(),
                            [&](const DriveInfo& d) { return d.device == device; }))
                continue;
            offer.drives.push_back(std::move(info));
        }
    }
    selected_ = SelectDriveEntry(offer.drives, selected_);
    offer.selected = selected_;
    // UDisks2 lists and opens what this user may not read: no notice then.
    const bool udisksLists = drives_.useUDisks && UDisksClient().Blocks().has_value();
    // The unreadable-device count is probed only when UDisks2 is off or does not answer.
    offer.unreadableDevices = udisksLists ? 0 : UnreadableDevices(drives_);
    ReadKind();
    return offer;
}

WizardController::SourceAdded WizardController::AddSource(const QString& path) {
    // The path is made absolute before it is checked and remembered, so one file reached by two
    // relative paths is stored once.
    if (path.isEmpty()) return SourceAdded::NotADisk;
    const QString source = QFileInfo(path).absoluteFilePath();
    const SourceProblem problem = CheckSource(source);
    if (problem == SourceProblem::PermissionDenied) return SourceAdded::NoAccess;
    if (problem != SourceProblem::None) return SourceAdded::NotADisk;
    if (!addedSources_.contains(source)) addedSources_ << source;
    const std::vector<DriveInfo> offered = OfferedSources(drives_, source);
    // For a partitioned image, the first offered entry is its first partition; otherwise it is the
    // source itself.
    selected_ = offered.empty() ? source : offered.front().device;
    ReadKind();
    return SourceAdded::Added;
}

void WizardController::Select(const QString& device) {
    selected_ = device;
    ReadKind();
}

bool WizardController::AcceptsHandedSource() const {
    return page_ == PageWelcome || page_ == PageSelectDrive || page_ == PageFinal;
}

QString WizardController::NoAccessText(const QString& source) const {
    return FormatText(Str(StringId::MSG_NO_DEVICE_ACCESS), {source});
}

// ---------------------------------------------------------------- input

void WizardController::Enter(int page, bool back) {
    switch (page) {
    case PageSelectDrive:
        CloseEngine();
        break;
    default:
        break;
    }
    Q_EMIT pageEntered(page, back);
    // pageEntered goes out first so the progress page is showing when the scan starts, using the
    // choices stored by PressNext or StartScan.
    if (page == PageProgress) StartScan(fullScan_ ? ScanMode::Full : ScanMode::Fast, formats_, size_);
}

std::optional<Question> WizardController::PressNext(const FormatChoices& formats, const SizeChoice& size) {
    using Kind = NextGuard::Kind;
    // Formats and size are taken only on the options page; other pages ignore them.
    NextFacts facts;
    if (page_ == PageOptions) {
        formats_ = formats;
        size_ = size;
        facts.anyFormatChecked = !formats.NoneChecked();
    }
    if (page_ == PageResults) facts.anyFileMarked = Found().CountMarked() > 0;
    const int page = page_;
    const NextGuard guard = GuardOnNext(facts);
    switch (guard.kind) {
    case Kind::None:
        return GoNext();
    case Kind::Question:
        // The page is captured so that an answer arriving after the page changed does nothing; a
        // Yes then goes on as if no question had been asked.
        return AskYesNo(*guard.message, [this, page](bool yes) -> std::optional<Question> {
            if (!yes || page_ != page) return std::nullopt;
            return GoNext();
        });
    case Kind::Information:
        return Notice(Str(*guard.message));
    case Kind::CancelScan:
    case Kind::CancelRestore: {
        const bool scan = guard.kind == Kind::CancelScan;
        // When the work has already ended, nothing is asked.
        if (scan ? !ScanRunning() : !RestoreRunning()) return std::nullopt;
        // The work may end while the question is up: the answer counts only
        // for work still running on this page.
        return AskYesNo(*guard.message, [this, page, scan](bool yes) -> std::optional<Question> {
            if (yes && page_ == page && (scan ? CancelScan() : CancelRestore())) {
                // cancelling_ keeps Next off on this page until a finish handler clears it.
                cancelling_ = true;
                Q_EMIT buttonsChanged();
            }
            return std::nullopt;
        });
    }
    case Kind::Delivery:
        // The delivery moves its own inner pages, so the copy here is refreshed afterwards.
        if (delivery_) delivery_->Next();
        SyncInnerPage();
        Q_EMIT buttonsChanged();
        return std::nullopt;
    case Kind::Close:
        Q_EMIT closeRequested();
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Question> WizardController::GoNext() {
    if (page_ == PageSelectDrive) {
        // The selected source is checked again because it may have gone or changed access since
        // the list was built.
        switch (CheckSelectedSource()) {
        case SourceCheck::Readable:
            break;
        case SourceCheck::NoAccess:
            return Notice(NoAccessText(selected_));
        case SourceCheck::Vanished:
            // The list is made afresh without it.
            Q_EMIT pageEntered(PageSelectDrive, false);
            return std::nullopt;
        }
    }
    // Next returns nothing at the targets page, so the target buttons alone lead on from there.
    const std::optional<int> target = Next();
    if (target) Enter(*target);
    return std::nullopt;
}

std::optional<Question> WizardController::PressBack() {
    // Only the results page asks before going back, and the answer counts only on the same page.
    if (const std::optional<StringId> question = BackQuestion()) {
        const int page = page_;
        return AskYesNo(*question, [this, page](bool yes) -> std::optional<Question> {
            if (!yes || page_ != page) return std::nullopt;
            return ApplyBack();
        });
    }
    return ApplyBack();
}

std::optional<Question> WizardController::ApplyBack() {
    const std::optional<BackStep> step = Back();
    if (!step) return std::nullopt;
    // Leaving the delivery stops the recount timer and the delivery's work before the inner page
    // is read again.
    if (step->leaveDelivery) {
        recountTimer_.stop();
        if (delivery_) delivery_->Leave();
        SyncInnerPage();
    }
    Enter(step->page, true);
    return std::nullopt;
}

std::optional<Question> WizardController::PressTarget(RestoreTarget target, const QString& chosenFolder,
                                                      const QDate& today) {
    // The first try is never confirmed; an AskOnSource answer comes back through TargetChosen as
    // confirmed.
    return TargetChosen(target, chosenFolder, false, today);
}

std::optional<Question> WizardController::TargetChosen(RestoreTarget target, const QString& folder,
                                                       bool onSourceConfirmed, const QDate& today) {
    using Kind = TargetStep::Kind;
    TargetStep step = ChooseTarget(target, folder, onSourceConfirmed, today);
    switch (step.kind) {
    case Kind::Cancelled:
        // No folder was chosen, or the path is not a directory: the target is cleared so the bar
        // returns to its state before the choice.
        target_ = RestoreTarget::None;
        Q_EMIT buttonsChanged();
        return std::nullopt;
    case Kind::AskOnSource:
        // Nothing is written there before the answer.
        return OnSourceQuestion([this, target, folder, today](bool yes) -> std::optional<Question> {
            // An answer given after leaving the targets page is dropped.
            if (page_ != PageSelectPath) return std::nullopt;
            if (!yes) {
                target_ = RestoreTarget::None;
                Q_EMIT buttonsChanged();
                return std::nullopt;
            }
            return TargetChosen(target, folder, true, today);
        });
    case Kind::Inform:
        Q_EMIT buttonsChanged();
        return Notice(step.message);
    case Kind::Restore:
        // ChooseTarget has already moved to the saving page; entering it before StartRestore shows
        // the page before the restore's progress arrives.
        Enter(PageSaving);
        StartRestore(step.options);
        return std::nullopt;
    case Kind::Deliver:
        // The files of an earlier restore are reused: RestoreFinished runs as for a restore with
        // no failures, which opens the delivery page.
        Q_EMIT restoredFilesReused(RestoreFinished(false));
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Question> WizardController::RequestFullScan() {
    // Nothing is asked while a scan runs, and the answer checks the page and the running scan
    // again.
    if (ScanRunning()) return std::nullopt;
    const int page = page_;
    return AskYesNo(StringId::MSG_QUE_FULL_SCAN, [this, page](bool yes) -> std::optional<Question> {
        if (!yes || page_ != page || ScanRunning()) return std::nullopt;
        // fullScan_ is set and the page becomes the progress page first, so Enter starts a full
        // scan.
        StartFullScanFromResults();
        Enter(PageProgress);
        return std::nullopt;
    });
}

std::optional<Question> WizardController::ImageFirst(const QString& folder, const QDate& today) {
    const QString source = selected_;
    // Nothing happens without a source or a folder, or while an image is already being made.
    if (source.isEmpty() || folder.isEmpty() || imaging_.Running()) return std::nullopt;
    const std::optional<DriveInfo> drive = drives_.Describe(source);
    const QString image = QDir(folder).filePath(ImageFileName(drive ? drive->label : QString(), source, today));
    auto start = [this, source, image](bool confirmed) {
        ImagingOptions options;
        options.targetConfirmed = confirmed;
        // The window's copy is resumed by the same command line as the
        // command's, on the same map.
        options.createdBy = Str(StringId::PRODUCT_NAME) + u' ' + OwnVersion();
        // Wraps the path in single quotes and turns each ' into '\'', so it's becomes 'it'\''s',
        // one shell word.
        const auto quoted = [](QString path) { return u'\'' + path.replace(u"'"_s, u"'\\''"_s) + u'\''; };
        options.commandLine = u"vormand-cli image "_s + quoted(source) + u' ' + quoted(image);
        // Kept for the messages OnImagingFinished shows when the work ends.
        imageSource_ = source;
        imagePath_ = image;
        Q_EMIT imagingStarted(source, image);
        imaging_.Start(source, image, options);
    };
    // Refuse names the folder and the source; Ask starts only on Yes and only if no imaging began
    // meanwhile; Write starts at once.
    switch (ImageTargetVerdict(image, source)) {
    case GateVerdict::Refuse:
        return Notice(FormatText(Str(StringId::MSG_IMAGE_ON_SOURCE), {folder, source}));
    case GateVerdict::Ask:
        return OnSourceQuestion([this, start](bool yes) -> std::optional<Question> {
            if (yes && !imaging_.Running()) start(true);
            return std::nullopt;
        });
    case GateVerdict::Write:
        start(false);
        break;
    }
    return std::nullopt;
}

void WizardController::OnImagingFinished(const ImagingResult& result) {
    if (closing_) return;
    if (result.end == ImagingEnd::Interrupted) {
        Q_EMIT imagingEnded(Notice(ImagingStoppedText(imagePath_)), false);
        return;
    }
    if (result.end != ImagingEnd::Finished) {
        Q_EMIT imagingEnded(Notice(ImagingFailureText(result, imageSource_, imagePath_)), false);
        return;
    }
    std::optional<Question> notice;
    // The unread-bytes notice is kept when the image is added, but a failed add replaces it.
    if (result.progress.bad > 0)
        notice = Notice(FormatText(Str(StringId::MSG_IMAGE_UNREAD), {imagePath_, SizeToText(result.progress.bad),
                                                                    QString::number(result.progress.errorAreas)}));
    switch (AddSource(imagePath_)) {
    case SourceAdded::Added:
        // The second value says whether the drive page is showing, where the new source can appear
        // at once.
        Q_EMIT imagingEnded(notice, page_ == PageSelectDrive);
        return;
    case SourceAdded::NoAccess:
        notice = Notice(NoAccessText(QFileInfo(imagePath_).absoluteFilePath()));
        break;
    case SourceAdded::NotADisk:
        notice = Notice(FormatText(Str(StringId::MSG_NOT_A_DISK), {imagePath_}));
        break;
    }
    Q_EMIT imagingEnded(notice, false);
}

std::optional<Question> WizardController::RequestClose() {
    SyncInnerPage();
    // Pages without a question close at once; Closing(false) only sets closing_ and leaves running
    // work alone.
    const std::optional<StringId> question = CloseQuestion(delivery_ && delivery_->Burning());
    if (!question) {
        Closing(false);
        return std::nullopt;
    }
    const int page = page_;
    return AskYesNo(*question, [this, page](bool yes) -> std::optional<Question> {
        if (!yes || page_ != page) return std::nullopt;
        cancelling_ = true;
        // Closing(true) cancels the scan or the restore of its page; on the delivery page the
        // delivery is stopped for the close.
        Closing(true);
        if (page_ == PageFTPDVD && delivery_) delivery_->CancelForClose();
        return std::nullopt;
    });
}

QUrl WizardController::OpenRestFolder() {
    const QUrl url = RestFolderUrl();
    // On the delivery page, opening the folder starts the 10-second recount, since files there may
    // change.
    if (!url.isEmpty() && page_ == PageFTPDVD) recountTimer_.start();
    // Only https, http, file and ftp addresses are handed out; any other gives an empty URL.
    return MayOpen(url) ? url : QUrl();
}

std::optional<QString> WizardController::RecountSummary() {
    // Nothing is counted without a local rest folder on the final or delivery page.
    if (!RecountsFolder()) return std::nullopt;
    if (delivery_) delivery_->RecountFiles();
    const FolderCount count = CountFolderFiles(restFolder_);
    return RestoreSummaryText(count.count, count.bytes);
}

// ---------------------------------------------------------------- Next / Back

NextGuard WizardController::GuardOnNext(NextFacts facts) const {
    using Kind = NextGuard::Kind;
    // The check each page makes before Next; pages not listed go on without one.
    switch (page_) {
    case PageSelectDrive:
        if (!selected_.isEmpty()) {
            const QString temp = drives_.GetTempPathDrive();
            // Canonical paths are compared, so a symlink and the path it points to count as the
            // same volume.
            if (!temp.isEmpty() && QFileInfo(temp).canonicalFilePath() == QFileInfo(selected_).canonicalFilePath())
                return {Kind::Question, StringId::MSG_TEMP_DISK};
        }
        break;
    case PageOptions:
        if (!facts.anyFormatChecked) return {Kind::Information, StringId::MSG_NO_FORMAT_SELECT};
        break;
    case PageProgress:
        return {Kind::CancelScan, StringId::MSG_INF_CANCELSCAN};
    case PageResults:
        if (!facts.anyFileMarked) return {Kind::Information, StringId::MSG_NO_FILE_SELECT};
        break;
    case PageSaving:
        return {Kind::CancelRestore, StringId::MSG_INF_CANCELRESTORE};
    case PageFTPDVD:
        // The delivery asks its own questions (a running burn's stop).
        return {Kind::Delivery, std::nullopt};
    case PageFinal:
        return {Kind::Close, std::nullopt};
    default:
        break;
    }
    return {};
}

WizardController::SourceCheck WizardController::CheckSelectedSource() const {
    if (selected_.isEmpty()) return SourceCheck::Vanished;
    const SourceProblem problem = CheckSource(selected_);
    // An empty selection counts as vanished before this point.
    if (problem == SourceProblem::PermissionDenied) {
        // UDisks2 opens it when the scan starts (polkit may ask first).
        if (const QString device = BlockDeviceOfSource(selected_);
            drives_.useUDisks && !device.isEmpty() && UDisksClient().Find(device))
            return SourceCheck::Readable;
        // Permission denied, and UDisks2 is either off or does not know the block device.
        return SourceCheck::NoAccess;
    }
    // Otherwise the source vanished since the list was made.
    return problem == SourceProblem::None ? SourceCheck::Readable : SourceCheck::Vanished;
}

std::optional<int> WizardController::Next() {
    // Example: from the drive page a FAT volume goes to the mode page, NTFS to the options page
    // with the fast scan, and a source without a known file system to the options page with the
    // full scan forced.
    int next = page_ + 1;
    if (page_ == PageSelectDrive) {
        // NTFS has no mode choice (its records); a source without a file
        // system (an unformatted card, a whole disk) has only the full scan.
        if (IsFatFamily(fileSystemKind_)) {
            next = PageMode;
        } else {
            next = PageOptions;
            fullScan_ = fileSystemKind_ != kFsNtfs;
        }
    }
    // The road past the targets is the restore's and the delivery's, never Next's.
    if (next >= PageSaving) return std::nullopt;
    // The saving page and those after it are reached only through ChooseTarget and
    // RestoreFinished.
    GoTo(next);
    return page_;
}

std::optional<int> WizardController::ChooseMode(bool full) {
    // Has an effect only on the mode page.
    if (page_ != PageMode) return std::nullopt;
    fullScan_ = full;
    GoTo(PageOptions);
    Enter(PageOptions);
    return page_;
}

void WizardController::ShowDrives() {
    GoTo(PageSelectDrive);
    Enter(PageSelectDrive);
}

std::optional<StringId> WizardController::BackQuestion() const {
    if (page_ == PageResults) return StringId::MSG_GO_BACK_CLEAR;
    return std::nullopt;
}

std::optional<WizardController::BackStep> WizardController::Back() {
    BackStep step;
    switch (page_) {
    case PageSelectDrive:
        step.page = PageWelcome;
        break;
    case PageMode:
        step.page = PageSelectDrive;
        break;
    case PageOptions:
        // The kind is read afresh: the card may have been swapped meanwhile.
        ReadKind();
        if (IsFatFamily(fileSystemKind_)) {
            step.page = PageMode;
        } else {
            step.page = PageSelectDrive;
            // A source that is gone is not highlighted again.
            if (!selected_.isEmpty() && CheckSource(selected_) != SourceProblem::None) selected_.clear();
        }
        break;
    case PageResults:
        // The results are dropped: the next restore starts afresh.
        needRestoring_ = true;
        step.page = PageOptions;
        break;
    case PageSelectPath:
        needRestoring_ = true;
        step.page = PageResults;
        break;
    case PageFTPDVD:
        if (innerPage_ != PageFilesFTP && innerPage_ != PageFilesDVD) return std::nullopt;
        // Back to the targets: the restored files stay for another delivery.
        step.leaveDelivery = true;
        // Restored files that remain are reused by the next delivery; an emptied folder means
        // restoring again.
        needRestoring_ = CountFolderFiles(restFolder_).count == 0;
        step.page = PageSelectPath;
        break;
    default:
        return std::nullopt;
    }
    // Tells the caller that the drive list must be built afresh.
    step.enterDrivePage = step.page == PageSelectDrive;
    GoTo(step.page);
    return step;
}

void WizardController::StartFullScanFromResults() {
    fullScan_ = true;
    GoTo(PageProgress);
}

void WizardController::NewSearch() {
    // The target is cleared and restoring is required, so nothing of the last restore is reused.
    needRestoring_ = true;
    target_ = RestoreTarget::None;
    GoTo(PageWelcome);
    Enter(PageWelcome);
}

// ---------------------------------------------------------------- scan

ScanRequest WizardController::BeginScan(ScanMode mode, const FormatChoices& formats, const SizeChoice& size) {
    // Any new scan makes earlier restored files stale.
    needRestoring_ = true;
    ScanRequest request;
    request.source = selected_;
    request.mode = mode;
    // The write gate is rebuilt only for a new source, so its state lasts across rescans of the
    // same source.
    if (gate_.Source() != selected_) gate_ = WriteGate(selected_);
    SetScanSource(selected_);
    request.formats = formats;
    request.size = size;
    request.checkAll = settings_.checkAll;
    request.contentNames = settings_.contentNames;
    request.showHintPanel = settings_.showHintPanel;
    return request;
}

ScanRequest WizardController::RefilterRequest(ScanMode lastMode, const FormatChoices& formats, const SizeChoice& size,
                                              ResultsView view) const {
    ScanRequest request;
    request.source = selected_;
    request.mode = lastMode;
    request.refilter = true;
    request.formats = formats;
    request.size = size;
    request.checkAll = settings_.checkAll;
    request.contentNames = settings_.contentNames;
    request.showHintPanel = settings_.showHintPanel;
    // The filter counts as active whenever its caption differs from the all-files caption.
    request.filterActive = FilterCaption(formats, size) != Str(StringId::CAPTION_ALL_FILTR);
    request.view = view;
    return request;
}

WizardController::ScanVerdict WizardController::ScanEnded(const ScanOutcome& outcome) {
    using Kind = ScanVerdict::Kind;
    // Results go to the results page. Both offers stay on the progress page so a Yes can start the
    // full scan there. Every other end returns to the options page.
    ScanVerdict verdict;
    verdict.outcome = outcome;
    switch (outcome.end) {
    case ScanEnd::Results:
        verdict.kind = Kind::Results;
        if (outcome.capped)
            verdict.message = FormatText(Str(StringId::MSG_FOUND_FILES_CAPPED), {QString::number(outcome.foundCount)});
        GoTo(PageResults);
        return verdict;
    case ScanEnd::OfferFullScan:
        verdict.kind = Kind::OfferFullScan;
        verdict.message = Str(StringId::MSG_INF_NOFOUNDFILES);
        verdict.gaugeFull = true;
        return verdict;
    case ScanEnd::NoFastScan:
        verdict.kind = Kind::OfferFullScan;
        verdict.message = FormatText(Str(StringId::MSG_NO_FAST_SCAN), {outcome.fileSystemName});
        verdict.gaugeFull = true;
        return verdict;
    case ScanEnd::NothingFound:
        // A message the outcome carries wins over the general nothing-found text.
        verdict.message = Str(outcome.message.value_or(StringId::MSG_INF_NOFOUNDFILESFULLSCAN));
        verdict.gaugeFull = true;
        break;
    case ScanEnd::CannotOpen:
        // Order of preference: a UDisks2 refusal, then the outcome's own message, then permission
        // denied, then the general cannot-read text.
        if (outcome.udisksError == UDisksError::NotAuthorized)
            verdict.message = FormatText(Str(StringId::MSG_UDISKS_REFUSED), {selected_, outcome.udisksDetail});
        else if (outcome.message)
            verdict.message = Str(*outcome.message);
        else if (outcome.sourceProblem == SourceProblem::PermissionDenied)
            verdict.message = NoAccessText(selected_);
        else
            verdict.message = FormatText(Str(StringId::MSG_CANNOT_READ_SOURCE), {selected_});
        verdict.resetProgress = true;
        break;
    case ScanEnd::Cancelled:
        verdict.resetProgress = true;
        break;
    }
    GoTo(PageOptions);
    return verdict;
}

std::optional<Question> WizardController::VerdictQuestion(const ScanVerdict& verdict) {
    if (!verdict.message) return std::nullopt;
    if (verdict.kind != ScanVerdict::Kind::OfferFullScan) return Notice(*verdict.message);
    // The question keeps the MSG_INF_NOFOUNDFILES answer handling, but its text becomes the
    // verdict's, for example the no-fast-scan message.
    Question offer = AskYesNo(StringId::MSG_INF_NOFOUNDFILES, [this](bool yes) -> std::optional<Question> {
        // Counts only while still on the progress page with no scan running.
        if (page_ != PageProgress || ScanRunning()) return std::nullopt;
        FullScanOffered(yes);
        // After a Yes, entering the progress page again starts a full scan because fullScan_ is
        // now set.
        Enter(yes ? PageProgress : PageOptions);
        return std::nullopt;
    });
    offer.text = *verdict.message;
    return offer;
}

void WizardController::FullScanOffered(bool yes) {
    if (yes)
        fullScan_ = true;  // from the progress page, without leaving it
    else
        GoTo(PageOptions);
}

// Example: a FAT32 fast scan gives true; an NTFS fast scan and any full scan give false.
bool WizardController::PreviewUsesFatNames(int scannedKind, ScanMode lastMode) {
    return scannedKind != kFsNtfs && lastMode == ScanMode::Fast;
}

// ---------------------------------------------------------------- sessions

bool WizardController::StartScan(ScanMode mode, const FormatChoices& formats, const SizeChoice& size) {
    // While a scan runs it returns false and keeps the stored choices.
    if (scan_->IsRunning()) return false;
    formats_ = formats;
    size_ = size;
    return scan_->Start(BeginScan(mode, formats, size));
}

bool WizardController::StartRefilter(const FormatChoices& formats, const SizeChoice& size, ResultsView view) {
    if (scan_->IsRunning()) return false;
    formats_ = formats;
    size_ = size;
    // A refilter reuses the mode of the last real scan.
    return scan_->Start(RefilterRequest(scan_->controller().LastMode(), formats, size, view));
}

bool WizardController::CancelScan() {
    if (!scan_->IsRunning()) return false;
    scan_->Cancel();
    return true;
}

bool WizardController::StartRestore(const RestoreOptions& options) {
    RestoreRequest request;
    // The restore reads from the scan session's engine and catalogue, so these must still hold the
    // scan's results.
    request.engine = &scan_->controller().engine();
    request.catalogue = &scan_->catalogue();
    request.restFolder = restFolder_;
    request.options = options;
    return restore_->Start(request);
}

bool WizardController::CancelRestore() {
    if (!restore_->IsRunning()) return false;
    restore_->Cancel();
    return true;
}

void WizardController::Closing(bool cancelWork) {
    // Set even without a cancel, so later finish signals are ignored.
    closing_ = true;
    if (!cancelWork) return;
    if (page_ == PageProgress) scan_->Cancel();
    if (page_ == PageSaving) restore_->Cancel();
}

void WizardController::OnScanFinished(const ScanOutcome& outcome) {
    // Cleared before the closing check, so even a finish arriving during close re-enables the
    // stop.
    cancelling_ = false;
    if (closing_) return;
    Q_EMIT scanEnded(ScanEnded(outcome));
}

void WizardController::OnRestoreFinished(const RestoreResult& result) {
    cancelling_ = false;
    if (closing_) return;
    // A cancelled restore goes back to the targets page, removing an empty dated folder.
    if (result.cancelled) {
        RestoreCancelled();
        Q_EMIT restoreCancelled();
        return;
    }
    Q_EMIT restoreEnded(RestoreFinished(result.someFilesFailed, result.failures));
}

// ---------------------------------------------------------------- restore

WizardController::TargetStep WizardController::ChooseTarget(RestoreTarget target, const QString& chosenFolder,
                                                            bool onSourceConfirmed, const QDate& today) {
    using Kind = TargetStep::Kind;
    // Set before any check; TargetChosen clears it again on Cancelled or No.
    target_ = target;
    TargetStep step;
    // The gate asks before anything is written there, not even the probe
    // file: writing onto the scanned volume can overwrite what is still to
    // be restored.
    TargetDecision decision;
    if (target == RestoreTarget::Folder) {
        // A default TargetStep is the Cancelled kind.
        if (chosenFolder.isEmpty() || !QFileInfo(chosenFolder).isDir()) return step;  // Cancelled
        // Made absolute with a trailing slash, as PrepareFolderTarget expects.
        const QString chosen = WithTrailingSlash(QFileInfo(chosenFolder).absoluteFilePath());
        decision = PrepareFolderTarget(chosen, gate_, today, onSourceConfirmed);
    } else {
        decision = PrepareDeliveryTarget(appFolder_, restFolder_, needRestoring_, gate_, onSourceConfirmed);
    }
    switch (decision.outcome) {
    case TargetDecision::Outcome::AskOnSource:
        step.kind = Kind::AskOnSource;
        step.message = Str(kRestoreOnSourceQuestion);
        return step;
    case TargetDecision::Outcome::NoAccess:
        step.kind = Kind::Inform;
        step.message = Str(StringId::MSG_INF_NO_ACCESS);
        return step;
    case TargetDecision::Outcome::NoRestFolder:
        step.kind = Kind::Inform;
        step.message = Str(StringId::MSG_NO_RESTFOLDER) + QDir::toNativeSeparators(decision.restFolder);
        return step;
    case TargetDecision::Outcome::Ready:
        break;
    }
    // restFolder_ changes only on Ready.
    restFolder_ = decision.restFolder;
    if (!decision.restore) {
        step.kind = Kind::Deliver;
        return step;
    }
    step.kind = Kind::Restore;
    // A cancelled restore removes what it had written so far.
    step.options.cancelMode = CancelMode::RemoveRestored;
    // What goes into the working folder is recorded: only that is cleared.
    if (target != RestoreTarget::Folder) step.options.created = RecordCreated(restFolder_);
    GoTo(PageSaving);
    return step;
}

void WizardController::RestoreCancelled() {
    // The dated folder was made for this restore; empty, it goes too.
    if (target_ == RestoreTarget::Folder) RemoveEmptyFolder(restFolder_);
    GoTo(PageSelectPath);
}

WizardController::FinishStep WizardController::RestoreFinished(bool someFilesFailed,
                                                                const QList<RestoreFailure>& failures) {
    FinishStep step;
    // The summary counts what the folder actually holds, not what was marked.
    const FolderCount count = CountFolderFiles(restFolder_);
    step.summary = RestoreSummaryText(count.count, count.bytes);
    step.someFilesFailed = someFilesFailed;
    step.openCaption = FinalOpenCaption();
    // Disc and FTP go to the delivery page's files-waiting page; a folder target goes to the final
    // page.
    step.page = target_ == RestoreTarget::Disc || target_ == RestoreTarget::Ftp ? PageFTPDVD : PageFinal;
    if (step.page == PageFTPDVD) innerPage_ = target_ == RestoreTarget::Disc ? PageFilesDVD : PageFilesFTP;
    // Each failed file with its reason; the general list only where none is known.
    if (!failures.isEmpty()) step.notice = Notice(RestoreFailuresText(failures));
    else if (someFilesFailed) step.notice = Notice(Str(StringId::MSG_FOUND_EMPTY_FILES));
    GoTo(step.page);
    // The delivery is entered after the page change, with the folder it is to send.
    if (step.page == PageFTPDVD && delivery_)
        delivery_->Enter(target_ == RestoreTarget::Disc ? DeliveryKind::Disc : DeliveryKind::Ftp, restFolder_);
    SyncInnerPage();
    return step;
}

void WizardController::Delivered(const QString& where) {
    restFolder_ = where;
    GoTo(PageFinal);
}

QUrl WizardController::RestFolderUrl() const {
    // An empty rest folder gives an empty URL, which OpenRestFolder then hands out as empty.
    if (restFolder_.isEmpty()) return {};
    // After an upload the files are on the server.
    return restFolder_.startsWith(u"ftp://"_s) ? QUrl(restFolder_) : QUrl::fromLocalFile(restFolder_);
}

StringId WizardController::FinalOpenCaption() const {
    return target_ == RestoreTarget::Ftp ? StringId::CAPTION_FINAL_OPEN_FTP : StringId::CAPTION_FINAL_OPEN_FOLDER;
}

bool WizardController::RecountsFolder() const {
    // After a delivery the final page shows what was sent, not a local folder.
    const bool delivered = page_ == PageFinal && target_ != RestoreTarget::Folder;
    // Example: the final page after a folder restore gives true, after an FTP upload false; the
    // delivery page gives true whenever a folder is set.
    return !restFolder_.isEmpty() && !delivered && (page_ == PageFinal || page_ == PageFTPDVD);
}

// ---------------------------------------------------------------- links

std::optional<QUrl> WizardController::TakeWelcomePage(const QSettings* store) {
    // Returns the link only on a first run, and clears the flag so it is returned once.
    if (!settings_.isFirstExecute) return std::nullopt;
    settings_.isFirstExecute = false;
    return StoredLink(store, u"UrlWelcome"_s, StringId::URL_WELCOME);
}

QUrl WizardController::StoredLink(const QSettings* store, const QString& key, StringId fallback) {
    // A stored address wins; otherwise the string table's address is used.
    return StoredWebAddress(store, key).value_or(QUrl(Str(fallback)));
}

bool WizardController::MayOpen(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == u"https"_s || scheme == u"http"_s || scheme == u"file"_s || scheme == u"ftp"_s;
}

// ---------------------------------------------------------------- views

ButtonBar WizardController::Buttons(bool entrySelected) const {
    DeliveryFacts facts;
    if (delivery_) {
        facts.uploading = delivery_->Uploading();
        facts.burning = delivery_->Burning();
        facts.discReady = delivery_->DiscReady();
    }
    ButtonBar bar = Buttons(facts, entrySelected);
    // A stop is on its way: not asked for twice.
    if (cancelling_ && (page_ == PageProgress || page_ == PageSaving)) bar.nextEnabled = false;
    return bar;
}

ButtonBar WizardController::Buttons(const DeliveryFacts& delivery, bool entrySelected) const {
    ButtonBar bar = ButtonBarFor(page_, innerPage_);
    if (page_ == PageResults) bar.thirdEnabled = entrySelected;
    if (page_ == PageFTPDVD) {
        // A running burn can be stopped; no second upload starts over a
        // running one; a burn needs a disc that can take the files.
        if (innerPage_ == PageBurn) bar.nextEnabled = delivery.burning;
        // On the burn page the Cancel button works only while a burn runs.
        if (innerPage_ == PageFilesFTP && delivery.uploading) bar.nextEnabled = false;
        if (innerPage_ == PageFilesDVD && !delivery.discReady) bar.nextEnabled = false;
    }
    return bar;
}

StepCircles WizardController::Steps() const {
    const int pages = kWizardPageCount;
    const bool delivery = target_ == RestoreTarget::Disc || target_ == RestoreTarget::Ftp;
    StepCircles steps;
    // From the options page on, NTFS loses the mode step, and one more without a delivery; FAT
    // counts every page with a delivery, one fewer without; other kinds count one fewer than all
    // pages.
    if (fileSystemKind_ == kFsNtfs && page_ >= PageOptions) {
        // The mode page is skipped: one step fewer, each later page one step earlier.
        steps.count = delivery ? pages - 1 : pages - 2;
        steps.current = page_ - 1;
    } else if (IsFatFamily(fileSystemKind_)) {
        steps.count = delivery ? pages : pages - 1;
        steps.current = page_;
    } else {
        steps.count = pages - 1;
        steps.current = page_;
    }
    // The final page is the last step, whichever pages the road skipped.
    if (page_ == PageFinal) steps.current = steps.count - 1;
    // Keeps the current step within 0..count-1, whatever the page numbers.
    steps.current = std::clamp(steps.current, 0, steps.count - 1);
    return steps;
}

std::optional<StringId> WizardController::CloseQuestion(bool burning) const {
    switch (page_) {
    case PageProgress:
        return StringId::MSG_INF_CANCELSCAN;
    case PageResults:
        // Closing drops the results as Back does: asked as Back asks.
        return StringId::MSG_INF_CLOSE;
    case PageSaving:
        return StringId::MSG_INF_CANCELRESTORE;
    case PageFTPDVD:
        if (innerPage_ == PageBurn && burning) return StringId::MSG_QUE_STOP_BURN;
        // On the FTP upload page closing asks; the other inner pages close without a question.
        if (innerPage_ == PageFTP) return StringId::MSG_INF_CANCELRESTOREFTP;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace vormand
