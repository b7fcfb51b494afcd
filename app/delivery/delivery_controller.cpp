// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/delivery/delivery_controller.h"

#include "app/wizard/delivery_page.h"
#include "app/wizard/pages.h"
#include "core/net/delivery_steps.h"
#include "core/recovery/restore.h"
#include "core/net/secret_store.h"
#include "core/texts/texts.h"
#include "core/wizard/wizard_rules.h"
#include "core/sources/write_gate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <QThreadPool>

#include <cmath>
#include <deque>
#include <mutex>

namespace vormand::app {

// One result of a disc job, copied from the worker back to the GUI thread; generation ties it to
// the visit of the disc page it was started for.
struct DeliveryController::DiscReading {
    quint64 generation = 0;
    bool scanned = false;  // a new device list came with it
    QStringList lines;
    QStringList addresses;
    int device = -1;
    DiscState state;
    QStringList speedLines;
};

// The disc jobs run on the application's pool, which the application waits
// for at its end; owner is cleared when the controller goes, so a late
// result finds nobody.
struct DeliveryController::DiscLink {
    // The lock guards owner, jobs and draining, all of which are shared by the GUI thread and the
    // pool thread.
    std::mutex lock;
    DeliveryController* owner = nullptr;
    std::deque<std::function<void()>> jobs;
    // While draining is true, a pool task is emptying jobs and a new job only joins the queue.
    // Jobs therefore run one at a time, in the order they were posted.
    bool draining = false;
};

DeliveryController::DeliveryController(DeliveryPage* page, QSettings* store, AskFn ask, InformFn inform,
                                       QObject* parent)
    : QObject(parent),
      page_(page),
      store_(store),
      ask_(std::move(ask)),
      inform_(std::move(inform)),
      burner_(std::make_shared<DiscBurner>()),
      discLink_(std::make_shared<DiscLink>()) {
    // owner is set here and cleared under the lock in the destructor; a reading that finishes
    // after that is dropped.
    discLink_->owner = this;
    const QString extra = qEnvironmentVariable("VORMAND_BURN_DEVICES");
    // Extra device names come from the environment, split on ';' with empty pieces dropped, and
    // are passed to every scan.
    if (!extra.isEmpty()) extraDevices_ = extra.split(u';', Qt::SkipEmptyParts);
    upload_.SetServerStore(store_);
    connect(&upload_, &FtpUpload::status, page_, &DeliveryPage::AddLogLine);
    connect(&upload_, &FtpUpload::connected, this, [this] {
        page_->UploadProgress()->Reset();
        page_->SetInnerPage(PageFTP);
        emit buttonsChanged();
    });
    connect(&upload_, &FtpUpload::progress, this, [this](int percent, const TimeLabels& labels) {
        page_->UploadProgress()->SetProgress(percent, labels.ElapsedText(), labels.RemainingText());
    });
    // Both from the top of the event loop, never from inside a step's slot.
    connect(&upload_, &FtpUpload::question, this, &DeliveryController::UploadQuestion, Qt::QueuedConnection);
    connect(&upload_, &FtpUpload::finished, this, &DeliveryController::UploadFinished, Qt::QueuedConnection);
    burnTimer_.setInterval(700);
    // BurnTick restarts the timer only at its own end, so a slow Progress call never overlaps the
    // next tick.
    connect(&burnTimer_, &QTimer::timeout, this, &DeliveryController::BurnTick);
    connect(page_, &DeliveryPage::deviceChosen, this, &DeliveryController::DeviceChanged);
    connect(page_, &DeliveryPage::volumeLabelEdited, this, &DeliveryController::LabelChanged);
    connect(page_, &DeliveryPage::ftpServerEdited, this, [this] { serverEdited_ = true; });
}

DeliveryController::~DeliveryController() {
    {
        const std::lock_guard<std::mutex> lock(discLink_->lock);
        discLink_->owner = nullptr;
    }
    // The drive is let go on the worker, after a job still running there.
    PostDiscJob([burner = std::move(burner_)]() mutable { burner.reset(); });
}

// ---------------------------------------------------------------- FTP

void DeliveryController::EnterFtp(const QString& folder) {
    folder_ = folder;
    const FtpSettings s = LoadFtpSettings(*store_, QDate::currentDate());
    page_->ShowFtpFields(s);
    // The secret store answers later; what the user typed meanwhile stays.
    LoadFtpPasswords(s, this, [this](const QString& password, const QString& proxyPassword) {
        page_->OfferFtpPasswords(password, proxyPassword);
    });
    // The page says so at once when passwords cannot be remembered.
    ProbeSecretStore(this, [this](bool available) { page_->ShowSecretStoreMissing(!available); });
    page_->SetInnerPage(PageFilesFTP);
    const FolderCount count = CountFolderFiles(folder_);
    page_->SetFilesSummary(RestoreSummaryText(count.count, count.bytes));
    emit buttonsChanged();
}

FtpSettings DeliveryController::FtpFromPage() const { return page_->FtpFields(); }

void DeliveryController::SaveFtp() {
    const FtpSettings s = FtpFromPage();
    // Only a password the user asked to keep, and that is not empty, counts as wanted; the
    // secret-store message appears only when such a password was not stored.
    const bool wanted = (s.savePassword && !s.password.isEmpty()) || (s.saveProxyPassword && !s.proxyPassword.isEmpty());
    SaveFtpSettings(*store_, s, QDate::currentDate());
    SaveFtpPasswords(s, this, [this, wanted](bool stored) {
        if (!stored && wanted) inform_(Str(StringId::MSG_NO_SECRET_STORE));
    });
}

void DeliveryController::ResetUpload() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The transfer stops and the connection closes before the page returns to the file list and
    // the buttons are evaluated again.
    upload_.Cancel();
    upload_.Disconnect();
    page_->UploadProgress()->Reset();
    page_->SetInnerPage(PageFilesFTP);
    QApplication::restoreOverrideCursor();
    emit buttonsChanged();
}

void DeliveryController::RunUpload() {
    page_->ClearTransferLog();
    const FtpSettings s = FtpFromPage();
    const FtpConnection connection =
        UploadConnection(s, page_->ProxyPortText(), qEnvironmentVariable("VORMAND_FTP_CA_FILE"));
    // This runs only when the server fields were edited since the last upload; clearing the flag
    // makes it run once per edit.
    if (serverEdited_) ForgetPlainPasswordNo(*store_, connection);
    serverEdited_ = false;
    // The kept copy loses its passwords, while Start still receives the full connection.
    uploadConnection_ = connection;
    // Only the address is kept for the final page.
    uploadConnection_.password.clear();
    uploadConnection_.proxyPassword.clear();
    upload_.Start(connection, s.folder, folder_);
    emit buttonsChanged();
}

void DeliveryController::UploadQuestion(StringId id) {
    // Answered late (the user cancelled meanwhile): the sequence ignores it.
    upload_.Answer(ask_(Str(id)));
}

void DeliveryController::UploadFinished(const FtpResult& result) {
    // UploadEnded chooses the next step from the result and the kept address.
    const UploadEnd end = UploadEnded(result, uploadConnection_);
    switch (end.step) {
    case UploadEnd::Step::Delivered: {
        // The settings are saved and the summary is read before ClearFolderFiles empties the
        // folder; delivered then carries the destination and that summary.
        SaveFtp();
        const QString summary = page_->FilesSummary();
        ClearFolderFiles(folder_);
        inform_(end.message);
        emit delivered(end.where, summary);
        break;
    }
    case UploadEnd::Step::FilesPage:
        page_->SetInnerPage(PageFilesFTP);
        if (!end.message.isEmpty()) inform_(end.message);
        break;
    case UploadEnd::Step::Stay:
        break;
    case UploadEnd::Step::Reset:
        ResetUpload();
        if (!end.message.isEmpty()) inform_(end.message);
        break;
    }
    // The buttons are evaluated again after every outcome, Stay included.
    emit buttonsChanged();
}

// ---------------------------------------------------------------- disc

void DeliveryController::EnterDisc(const QString& folder) {
    folder_ = folder;
    const FolderCount count = CountFolderFiles(folder_);
    page_->SetFilesSummary(RestoreSummaryText(count.count, count.bytes));
    page_->SetInnerPage(PageFilesDVD);
    const DiscSettings s = LoadDiscSettings(*store_);
    // The scan is asked for the stored device; the names below are shown while it runs.
    ScanDevices(s.device);
    const QDate today = QDate::currentDate();
    // Empty stored names fall back to defaults made from today's date.
    page_->ShowDiscNames(s.volume.isEmpty() ? DefaultVolumeLabel(today) : s.volume,
                         s.folder.isEmpty() ? DefaultDiscFolder(today) : s.folder);
    LabelChanged();
    emit buttonsChanged();
}

void DeliveryController::PostDiscJob(std::function<void()> job) {
    const std::shared_ptr<DiscLink> link = discLink_;
    {
        // The push and the check of draining happen under one lock. A job posted just as the
        // worker finds the queue empty is either taken by that worker or starts a new task, so it
        // is never left waiting.
        const std::lock_guard<std::mutex> lock(link->lock);
        link->jobs.push_back(std::move(job));
        if (link->draining) return;
        link->draining = true;
    }
    // The task holds the link by shared pointer, so the queue outlives the controller while jobs
    // remain.
    QThreadPool::globalInstance()->start([link] {
        for (;;) {
            std::function<void()> next;
            {
                const std::lock_guard<std::mutex> lock(link->lock);
                if (link->jobs.empty()) {
                    link->draining = false;
                    return;
                }
                next = std::move(link->jobs.front());
                link->jobs.pop_front();
            }
            // The job runs outside the lock, so the GUI thread never waits on a slow drive call
            // when it posts.
            next();
        }
    });
}

void DeliveryController::ReadDisc(std::function<DiscReading(DiscBurner&)> job) {
    // The page waits with its controls off; the burner is the worker's
    // until the reading comes back.
    discBusy_ = true;
    page_->SetDevicesEnabled(false);
    page_->SetDiscControlsEnabled(false);
    emit buttonsChanged();
    // The generation is taken when the job is posted. Leave increments discGeneration_, so
    // ShowDisc drops readings started before it.
    const quint64 generation = discGeneration_;
    PostDiscJob([burner = burner_, link = discLink_, job = std::move(job), generation] {
        DiscReading reading = job(*burner);
        reading.generation = generation;
        // The lock is held while the call is queued, so the destructor cannot clear owner between
        // the check and the invoke.
        const std::lock_guard<std::mutex> lock(link->lock);
        if (link->owner) {
            QMetaObject::invokeMethod(
                link->owner, [owner = link->owner, reading] { owner->ShowDisc(reading); }, Qt::QueuedConnection);
        }
    });
}

namespace {

// The chosen device's state and its speed lines, on the worker.
void ReadDevice(DiscBurner& burner, int index, const QString& speedCaption, DiscState& state, QStringList& speeds) {
    // Speeds are worked out only for a burner; otherwise the list stays empty in a fresh reading.
    state = burner.SelectDevice(index);
    if (state.burner) {
        speeds = SpeedLines(state.maxWriteSpeed, state.discClass,
                            [&burner](int requested) { return burner.AppliedSpeed(requested); }, speedCaption);
    }
}

}  // namespace

void DeliveryController::ScanDevices(int wanted) {
    // The page and the state are cleared before the scan, so nothing stale can be chosen while it
    // runs.
    page_->ShowDevices({}, -1);
    page_->ClearSpeeds();
    page_->ShowFreeSize(QString());
    addresses_.clear();
    discState_ = DiscState();
    // The caption is looked up here on the GUI thread and captured by value, like the extra
    // devices, for use on the worker.
    ReadDisc([extra = extraDevices_, wanted, caption = Str(StringId::CAPTION_WRITE_SPEED)](DiscBurner& burner) {
        DiscReading reading;
        reading.scanned = true;
        reading.lines = burner.ScanDevices(extra);
        for (int i = 0; i < burner.DeviceCount(); ++i) reading.addresses << burner.Address(i);
        // A negative device from ClampedDevice means there is nothing to read, and the state stays
        // default.
        reading.device = ClampedDevice(wanted, burner.DeviceCount());
        if (reading.device >= 0) ReadDevice(burner, reading.device, caption, reading.state, reading.speedLines);
        return reading;
    });
}

void DeliveryController::DeviceChanged() {
    // The choice is ignored while a reading runs or before a scan has found any device.
    if (discBusy_ || addresses_.isEmpty()) return;
    const int index = page_->DiscFieldsNow().device;
    ReadDisc([index, caption = Str(StringId::CAPTION_WRITE_SPEED)](DiscBurner& burner) {
        DiscReading reading;
        reading.device = index;
        ReadDevice(burner, index, caption, reading.state, reading.speedLines);
        return reading;
    });
}

void DeliveryController::ShowDisc(const DiscReading& reading) {
    if (reading.generation != discGeneration_) return;  // the page was left meanwhile
    discBusy_ = false;
    page_->SetDevicesEnabled(true);
    // Only a scan replaces the addresses and the device list; a device change keeps both.
    if (reading.scanned) {
        addresses_ = reading.addresses;
        page_->ShowDevices(reading.lines, reading.device);
    }
    discState_ = reading.state;
    speedLines_ = reading.speedLines;
    ShowDiscState();
    emit discDevicesShown();
}

void DeliveryController::ShowDiscState() {
    // With no addresses the list shows one caption line with no selection, and the disc controls
    // stay off.
    if (addresses_.isEmpty()) {
        page_->ShowDevices({Str(StringId::CAPTION_NO_DEVICES)}, -1);
        page_->ClearSpeeds();
        page_->ShowFreeSize(QString());
        page_->SetDiscControlsEnabled(false);
        emit buttonsChanged();
        return;
    }
    const DiscState& state = discState_;
    if (state.burner) page_->ShowSpeeds(speedLines_);
    // A disc with free space shows its size and enables the controls; otherwise DiscReason's text
    // explains why the controls are off.
    if (state.discSize > 0) {
        page_->ShowFreeSize(FormatText(Str(StringId::CAPTION_DVD_AVAILABLE), {SizeToText(state.discSize)}));
        page_->SetDiscControlsEnabled(true);
    } else {
        page_->ShowSpeedReason(Str(DiscReason(state)));
        page_->ShowFreeSize(QString());
        page_->SetDiscControlsEnabled(false);
    }
    emit buttonsChanged();
}

void DeliveryController::LabelChanged() {
    page_->ShowVolumeLabel(NormalisedVolumeLabel(page_->DiscFieldsNow().volume));
}

void DeliveryController::SaveDisc() {
    DiscSettings s;
    // Left before the list came: the stored choice stays.
    const DeliveryPage::DiscFields fields = page_->DiscFieldsNow();
    s.device = addresses_.isEmpty() ? LoadDiscSettings(*store_).device : fields.device;
    s.volume = fields.volume;
    s.folder = fields.folder;
    SaveDiscSettings(*store_, s, QDate::currentDate());
}

void DeliveryController::Burn() {
    if (discBusy_) return;
    const DiscState& state = discState_;
    const FolderCount count = CountFolderFiles(folder_);
    // The disc is checked before the files are listed; for example, a disc with 4,700,000,000
    // bytes free and a folder of 5,000,000,000 bytes is refused.
    if (!state.burner || state.closed || !state.writable || state.discSize < count.bytes) {
        inform_(Str(*BurnRefusal(state, count.bytes, count.count)));
        return;
    }
    const QStringList files = FilesToBurn(folder_);
    // The summary is kept for the delivered signal that BurnDone sends at the end.
    burnSummary_ = RestoreSummaryText(count.count, count.bytes);
    if (files.isEmpty()) {
        inform_(Str(StringId::MSG_INF_SELECT_FILES));
        return;
    }
    // The label is normalised once more before the fields are read, so the burn uses the form
    // shown on the page.
    LabelChanged();
    const DeliveryPage::DiscFields fields = page_->DiscFieldsNow();
    const int speed = SpeedForLine(fields.speedLine, state.discClass);
    if (!burner_->StartBurn(files, fields.folder.trimmed(), fields.volume, speed)) {
        inform_(Str(StringId::MSG_ERR_BURN_START) + QLatin1String("\r\n") + burner_->ErrorText());
        return;
    }
    burning_ = true;
    stopConfirmed_ = false;
    burnClock_.start();
    page_->SetInnerPage(PageBurn);
    burnLabels_.Reset();
    // The gauge starts at 1, with empty time texts until the first tick.
    page_->BurnProgress()->SetProgress(1, QString(), QString());
    burnTimer_.start();
    emit buttonsChanged();
}

void DeliveryController::BurnTick() {
    burnTimer_.stop();
    const BurnProgress progress = burner_->Progress();
    if (!progress.running) {
        BurnDone();
        return;
    }
    if (const std::optional<int> gauge = BurnGauge(progress)) {
        // The gauge becomes a fraction, so 40 gives 0.4 of the work done after the elapsed
        // milliseconds.
        burnLabels_.Update(0, burnClock_.elapsed(), *gauge / 100.0);
        page_->BurnProgress()->SetProgress(*gauge, burnLabels_.ElapsedText(), burnLabels_.RemainingText());
    }
    burnTimer_.start();
}

void DeliveryController::BurnDone() {
    burnTimer_.stop();
    burning_ = false;
    // The gauge reaches 100 on every end, before the outcome is shown.
    page_->BurnProgress()->SetProgress(100, burnLabels_.ElapsedText(), QString());
    emit buttonsChanged();
    const BurnEnd end = BurnEnded(stopConfirmed_, burner_->WroteWell(), burner_->ErrorText(),
                                  addresses_.value(page_->DiscFieldsNow().device));
    if (!end.delivered) {
        inform_(end.message);
        page_->BurnProgress()->Reset();
        page_->SetInnerPage(PageFilesDVD);
        // After a failure the chosen device is read again, so the page shows the disc as it is
        // now.
        DeviceChanged();
        return;
    }
    SaveDisc();
    inform_(end.message);
    emit delivered(end.where, burnSummary_);
}

// ---------------------------------------------------------------- both

void DeliveryController::Leave() {
    // Only the file pages save settings; leaving from the upload or burn page saves nothing here.
    if (page_->InnerPage() == PageFilesFTP) SaveFtp();
    if (page_->InnerPage() == PageFilesDVD) {
        // SaveDisc runs before addresses_ is cleared, because it uses the list to tell whether the
        // devices were ever shown.
        SaveDisc();
        page_->ShowDevices({}, -1);
        // A reading still on its way is for a page no longer shown.
        ++discGeneration_;
        discBusy_ = false;
        addresses_.clear();
        discState_ = DiscState();
        PostDiscJob([burner = burner_] { burner->Forget(); });  // lets the drive go
    }
}

void DeliveryController::Next() {
    switch (page_->InnerPage()) {
    case PageFilesFTP:
        // Next does nothing while an upload is already running.
        if (!upload_.IsRunning()) RunUpload();
        break;
    case PageFTP:
        // The transfer goes on while the question is shown; it may have
        // ended by the time the user answers.
        if (ask_(Str(StringId::MSG_INF_CANCELRESTOREFTP)) && page_->InnerPage() == PageFTP) {
            if (upload_.IsRunning()) {
                upload_.Cancel();  // finished() brings Cancelled and the reset
            } else {
                // The transfer has already ended, so the page is reset directly.
                ResetUpload();
            }
        }
        break;
    case PageFilesDVD:
        Burn();
        break;
    case PageBurn:
        if (burning_ && ask_(Str(StringId::MSG_QUE_STOP_BURN))) {
            // stopConfirmed_ tells BurnEnded that the user stopped the burn.
            stopConfirmed_ = true;
            burner_->Cancel();
        }
        break;
    default:
        break;
    }
}

void DeliveryController::CancelForClose() {
    // Closing asks no question; a running burn is marked as a confirmed stop before it is
    // cancelled.
    upload_.Cancel();
    if (burning_) {
        stopConfirmed_ = true;
        burner_->Cancel();
    }
}

}  // namespace vormand::app
