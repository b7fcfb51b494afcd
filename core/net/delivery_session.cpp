// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/delivery_session.h"

#include "core/net/delivery_steps.h"
#include "core/net/secret_store.h"
#include "core/recovery/restore.h"
#include "core/texts/texts.h"

namespace vormand {

// Runs the wizard's delivery step along two routes: an FTP upload through FtpUpload, and a disc
// burn through a DiscBurner shared with a worker that runs one job at a time. The page feeds in
// Enter, Next, Leave, the field setters and Answer. The session keeps a DeliveryView, sends a copy
// out through viewChanged after each change, and emits buttonsChanged when the inner page or the
// busy state moves. Questions are stacked in asked_, so Answer routes each reply by its kind. Disc
// readings such as this DiscReading come back from the worker to ShowDisc, which drops any reading
// stamped with an older discGeneration_; a running burn is polled by a 700 ms timer.
struct DeliverySession::DiscReading {
    quint64 generation = 0;
    bool scanned = false;  // a new device list came with it
    QStringList lines;
    QStringList addresses;
    int device = -1;
    DiscState state;
    QStringList speedLines;
};

// VORMAND_BURN_DEVICES may list extra burner addresses separated by ';', with empty parts skipped.
// The progress handler rewrites only the upload fields of the view before showing it.
DeliverySession::DeliverySession(QSettings* store, QObject* parent)
    : QObject(parent), store_(store), burner_(std::make_shared<DiscBurner>()) {
    qRegisterMetaType<DeliveryView>();
    const QString extra = qEnvironmentVariable("VORMAND_BURN_DEVICES");
    if (!extra.isEmpty()) extraDevices_ = extra.split(u';', Qt::SkipEmptyParts);
    upload_.SetServerStore(store_);
    connect(&upload_, &FtpUpload::status, this, &DeliverySession::transferLogLine);
    connect(&upload_, &FtpUpload::connected, this, [this] { ShowUploadPage(PageFTP); });
    connect(&upload_, &FtpUpload::progress, this, [this](int percent, const TimeLabels& labels) {
        view_.uploadPercent = percent;
        view_.uploadElapsed = labels.ElapsedText();
        view_.uploadRemaining = labels.RemainingText();
        Show();
    });
    // Both from the top of the event loop, never from inside a step's slot.
    connect(&upload_, &FtpUpload::question, this, [this](StringId id) { Ask(Asked::Upload, id); },
            Qt::QueuedConnection);
    connect(&upload_, &FtpUpload::finished, this, &DeliverySession::UploadFinished, Qt::QueuedConnection);
    burnTimer_.setInterval(700);
    connect(&burnTimer_, &QTimer::timeout, this, &DeliverySession::BurnTick);
}

// The lambda takes burner_ by move, so the session gives up its reference and the DiscBurner is
// destroyed on the worker when this job's turn comes.
DeliverySession::~DeliverySession() {
    // The drive is let go on the worker, after a job still running there.
    discWork_.Post([burner = std::move(burner_)](const JobContext&) mutable { burner.reset(); });
}

void DeliverySession::Show() {
    // A copy: what the page does on it may come back here.
    const DeliveryView view = view_;
    emit viewChanged(view);
}

// The kind is pushed before the signal goes out, so a receiver that answers synchronously inside
// emit already finds it on the stack; otherwise Answer would see an empty stack and ignore the
// reply.
void DeliverySession::Ask(Asked kind, StringId id) {
    asked_.push_back(kind);
    emit question(id);
}

// The message is queued, so message() fires only after the current call returns, for example after
// a secret store callback has finished.
void DeliverySession::InformLater(const QString& text) {
    QMetaObject::invokeMethod(this, [this, text] { emit message(text); }, Qt::QueuedConnection);
}

// Each reply is paired with the most recent open question (last in, first out); an Answer with no
// question open is ignored.
void DeliverySession::Answer(bool yes) {
    if (asked_.empty()) return;
    const Asked kind = asked_.back();
    asked_.pop_back();
    switch (kind) {
    case Asked::Upload:
        // Answered late (the user cancelled meanwhile): the sequence ignores it.
        upload_.Answer(yes);
        break;
    case Asked::CancelUpload:
        // The transfer went on while the question was shown; it may have
        // ended by now.
        if (!yes || view_.innerPage != PageFTP) break;
        if (upload_.IsRunning()) {
            upload_.Cancel();  // finished() brings Cancelled and the reset
        } else {
            ResetUpload();
        }
        break;
    case Asked::StopBurn:
        // burning_ is checked because the burn may have ended while the question was shown;
        // stopConfirmed_ lets BurnDone tell a stop the user asked for from a failure.
        if (yes && burning_) {
            stopConfirmed_ = true;
            burner_->Cancel();
        }
        break;
    }
}

void DeliverySession::Enter(DeliveryKind kind, const QString& folder) {
    folder_ = folder;
    if (kind == DeliveryKind::Ftp)
        EnterFtp();
    else
        EnterDisc();
}

void DeliverySession::SetFtpFields(const FtpSettings& fields, const QString& proxyPortText) {
    ftpFields_ = fields;
    proxyPortText_ = proxyPortText;
}

void DeliverySession::SetDiscFields(const DiscFields& fields) { discFields_ = fields; }

// Only the view's summary changes here; callers decide when to call Show.
void DeliverySession::ShowFilesCount() {
    const FolderCount count = CountFolderFiles(folder_);
    view_.filesSummary = RestoreSummaryText(count.count, count.bytes);
}

void DeliverySession::RecountFiles() {
    // Before any Enter, folder_ is empty and nothing is counted.
    if (folder_.isEmpty()) return;
    ShowFilesCount();
    Show();
}

// ---------------------------------------------------------------- FTP

void DeliverySession::EnterFtp() {
    // The fields are filled from the stored settings at once; the passwords and the secret store
    // check arrive later by callback. The proxy port text is derived from the stored number.
    const FtpSettings s = LoadFtpSettings(*store_, QDate::currentDate());
    ftpFields_ = s;
    proxyPortText_ = QString::number(s.proxyPort);
    emit ftpFieldsLoaded(s);
    // The secret store answers later; what the user typed meanwhile stays.
    LoadFtpPasswords(s, this, [this](const QString& password, const QString& proxyPassword) {
        emit passwordsOffered(password, proxyPassword);
    });
    // The page says so at once when passwords cannot be remembered.
    ProbeSecretStore(this, [this](bool available) {
        view_.secretStoreMissing = !available;
        Show();
    });
    view_.innerPage = PageFilesFTP;
    ShowFilesCount();
    Show();
    emit buttonsChanged();
}

void DeliverySession::SaveFtp() {
    const FtpSettings& s = ftpFields_;
    // wanted is true only when a password was meant to be kept and is not empty, so an unreachable
    // store is reported only if it mattered. For example, savePassword on with an empty password
    // and saveProxyPassword off gives false, and no message.
    const bool wanted = (s.savePassword && !s.password.isEmpty()) || (s.saveProxyPassword && !s.proxyPassword.isEmpty());
    SaveFtpSettings(*store_, s, QDate::currentDate());
    // The store's answer comes from inside its job: the message waits for
    // the top of the event loop.
    SaveFtpPasswords(s, this, [this, wanted](bool stored) {
        if (!stored && wanted) InformLater(Str(StringId::MSG_NO_SECRET_STORE));
    });
}

void DeliverySession::ResetUpload() {
    // The steps run in this order: stop any transfer, drop a connection left open, then return to
    // the settings page with the gauge at rest.
    upload_.Cancel();
    upload_.Disconnect();
    ShowUploadPage(PageFilesFTP);
}

void DeliverySession::ShowUploadPage(int innerPage) {
    view_.uploadPercent = 0;
    view_.uploadElapsed.clear();
    view_.uploadRemaining.clear();
    view_.innerPage = innerPage;
    Show();
    emit buttonsChanged();
}

void DeliverySession::RunUpload() {
    emit transferLogCleared();
    const FtpConnection connection =
        UploadConnection(ftpFields_, proxyPortText_, qEnvironmentVariable("VORMAND_FTP_CA_FILE"));
    // The flag is cleared whether it was set or not, so a stored No is forgotten only once for
    // each server edit.
    if (serverEdited_) ForgetPlainPasswordNo(*store_, connection);
    serverEdited_ = false;
    uploadConnection_ = connection;
    // Only the address is kept for the final page.
    uploadConnection_.password.clear();
    uploadConnection_.proxyPassword.clear();
    // The full connection, passwords included, goes to the upload; only the copy kept in this
    // object is stripped.
    upload_.Start(connection, ftpFields_.folder, folder_);
    emit buttonsChanged();
}

void DeliverySession::UploadFinished(const FtpResult& result) {
    // UploadEnded maps the result to one of four steps. Stay leaves the page exactly as it is,
    // while FilesPage and Reset send a message only when there is one.
    const UploadEnd end = UploadEnded(result, uploadConnection_);
    switch (end.step) {
    case UploadEnd::Step::Delivered: {
        SaveFtp();
        // The summary is read before ClearFolderFiles, so delivered() still describes the files
        // that were sent.
        const QString summary = view_.filesSummary;
        ClearFolderFiles(folder_);
        emit message(end.message);
        emit delivered(end.where, summary);
        break;
    }
    case UploadEnd::Step::FilesPage:
        view_.innerPage = PageFilesFTP;
        Show();
        if (!end.message.isEmpty()) emit message(end.message);
        break;
    case UploadEnd::Step::Stay:
        break;
    case UploadEnd::Step::Reset:
        ResetUpload();
        if (!end.message.isEmpty()) emit message(end.message);
        break;
    }
    emit buttonsChanged();
}

// ---------------------------------------------------------------- disc

void DeliverySession::EnterDisc() {
    ShowFilesCount();
    view_.innerPage = PageFilesDVD;
    const DiscSettings s = LoadDiscSettings(*store_);
    // The scan starts with the stored device as the wish. Empty stored names are replaced by
    // date-based defaults, and LabelEdited normalises the label and sends it to the page.
    ScanDevices(s.device);
    const QDate today = QDate::currentDate();
    const QString volume = s.volume.isEmpty() ? DefaultVolumeLabel(today) : s.volume;
    const QString folder = s.folder.isEmpty() ? DefaultDiscFolder(today) : s.folder;
    discFields_.volume = volume;
    discFields_.folder = folder;
    // Copies: the page's answer to the first name rewrites the fields.
    emit discNamesLoaded(volume, folder);
    LabelEdited();
    emit buttonsChanged();
}

void DeliverySession::ReadDisc(std::function<DiscReading(DiscBurner&)> job) {
    // The page waits with its controls off; the burner is the worker's
    // until the reading comes back.
    discBusy_ = true;
    view_.devicesEnabled = false;
    view_.discControlsEnabled = false;
    Show();
    emit buttonsChanged();
    // The generation current at posting is stamped on the reading, so ShowDisc can drop it if
    // Leave has incremented discGeneration_ in the meantime.
    const quint64 generation = discGeneration_;
    discWork_.Post(
        [burner = burner_, job = std::move(job), generation](const JobContext& context) {
            // Nobody is left to show it to: the drive is not asked.
            if (context.Cancelled()) return DiscReading();
            DiscReading reading = job(*burner);
            reading.generation = generation;
            return reading;
        },
        [this](const DiscReading& reading) { ShowDisc(reading); });
}

namespace {

// The chosen device's state and its speed lines, on the worker.
void ReadDevice(DiscBurner& burner, int index, const QString& speedCaption, DiscState& state, QStringList& speeds) {
    state = burner.SelectDevice(index);
    // Speed lines are built only when the selected device is a burner; otherwise speeds is left as
    // the caller gave it.
    if (state.burner) {
        speeds = SpeedLines(state.maxWriteSpeed, state.discClass,
                            [&burner](int requested) { return burner.AppliedSpeed(requested); }, speedCaption);
    }
}

}  // namespace

void DeliverySession::ScanDevices(int wanted) {
    // The view and the cached disc state are cleared before the scan, so nothing of the old list
    // stays shown while the worker runs.
    view_.deviceLines.clear();
    view_.device = -1;
    view_.speedLines.clear();
    view_.speedReason.clear();
    view_.freeSize.clear();
    addresses_.clear();
    discState_ = DiscState();
    ReadDisc([extra = extraDevices_, wanted, caption = Str(StringId::CAPTION_WRITE_SPEED)](DiscBurner& burner) {
        DiscReading reading;
        reading.scanned = true;
        reading.lines = burner.ScanDevices(extra);
        for (int i = 0; i < burner.DeviceCount(); ++i) reading.addresses << burner.Address(i);
        // The stored wish is fitted to the devices actually found: wanted 5 with 3 devices reads
        // device 2.
        reading.device = ClampedDevice(wanted, burner.DeviceCount());
        if (reading.device >= 0) ReadDevice(burner, reading.device, caption, reading.state, reading.speedLines);
        return reading;
    });
}

void DeliverySession::DeviceChosen(int index) {
    discFields_.device = index;
    view_.device = index;
    // The choice is recorded even when no reading can start. While a reading runs, or while no
    // device list exists, only the field and the view keep the index.
    if (discBusy_ || addresses_.isEmpty()) return;
    ReadDisc([index, caption = Str(StringId::CAPTION_WRITE_SPEED)](DiscBurner& burner) {
        DiscReading reading;
        reading.device = index;
        ReadDevice(burner, index, caption, reading.state, reading.speedLines);
        return reading;
    });
}

void DeliverySession::ShowDisc(const DiscReading& reading) {
    if (reading.generation != discGeneration_) return;  // the page was left meanwhile
    discBusy_ = false;
    view_.devicesEnabled = true;
    // Only a scan replaces the list, the addresses and the chosen device; a single device reading
    // keeps them.
    if (reading.scanned) {
        addresses_ = reading.addresses;
        view_.deviceLines = reading.lines;
        view_.device = reading.device;
        discFields_.device = reading.device;
    }
    discState_ = reading.state;
    speedLines_ = reading.speedLines;
    ShowDiscState();
    emit discDevicesShown();
}

void DeliverySession::ShowDiscState() {
    // With no addresses the list shows one "no devices" line and the disc controls go off.
    // Otherwise a positive disc size shows the free space and enables the controls, and a zero
    // size shows DiscReason's text instead.
    if (addresses_.isEmpty()) {
        view_.deviceLines = QStringList{Str(StringId::CAPTION_NO_DEVICES)};
        view_.device = -1;
        view_.speedLines.clear();
        view_.speedReason.clear();
        view_.freeSize.clear();
        view_.discControlsEnabled = false;
    } else {
        const DiscState& state = discState_;
        if (state.burner) view_.speedLines = speedLines_;
        if (state.discSize > 0) {
            view_.speedReason.clear();
            view_.freeSize = FormatText(Str(StringId::CAPTION_DVD_AVAILABLE), {SizeToText(state.discSize)});
            view_.discControlsEnabled = true;
        } else {
            view_.speedReason = Str(DiscReason(state));
            view_.freeSize.clear();
            view_.discControlsEnabled = false;
        }
    }
    Show();
    emit buttonsChanged();
}

void DeliverySession::LabelEdited() {
    // The normalised label is written back to the field and shown, so the page and the burn use
    // the same text.
    const QString label = NormalisedVolumeLabel(discFields_.volume);
    discFields_.volume = label;
    emit volumeLabelShown(label);
}

void DeliverySession::SaveDisc() {
    DiscSettings s;
    // Left before the list came: the stored choice stays.
    s.device = addresses_.isEmpty() ? LoadDiscSettings(*store_).device : discFields_.device;
    s.volume = discFields_.volume;
    s.folder = discFields_.folder;
    // Today's date lets the store save default names as empty.
    SaveDiscSettings(*store_, s, QDate::currentDate());
}

void DeliverySession::Burn() {
    if (discBusy_) return;
    const DiscState& state = discState_;
    const FolderCount count = CountFolderFiles(folder_);
    // A burn needs a burner and an open, writable disc whose size is at least the folder's byte
    // count; anything else gets the refusal text that BurnRefusal picks.
    if (!state.burner || state.closed || !state.writable || state.discSize < count.bytes) {
        emit message(Str(*BurnRefusal(state, count.bytes, count.count)));
        return;
    }
    const QStringList files = FilesToBurn(folder_);
    // The summary is taken before the burn starts, so delivered() reports what was counted at that
    // point.
    burnSummary_ = RestoreSummaryText(count.count, count.bytes);
    if (files.isEmpty()) {
        emit message(Str(StringId::MSG_INF_SELECT_FILES));
        return;
    }
    // The label is normalised once more, so the burn uses the form a disc takes.
    LabelEdited();
    const int speed = SpeedForLine(discFields_.speedLine, state.discClass);
    if (!burner_->StartBurn(files, discFields_.folder.trimmed(), discFields_.volume, speed)) {
        emit message(Str(StringId::MSG_ERR_BURN_START) + QLatin1String("\r\n") + burner_->ErrorText());
        return;
    }
    burning_ = true;
    stopConfirmed_ = false;
    burnClock_.start();
    view_.innerPage = PageBurn;
    burnLabels_.Reset();
    // The gauge starts at 1 until the first tick reports a value.
    view_.burnPercent = 1;
    view_.burnElapsed.clear();
    view_.burnRemaining.clear();
    Show();
    burnTimer_.start();
    emit buttonsChanged();
}

void DeliverySession::BurnTick() {
    // The timer is stopped for the length of each tick and started again at its end, so ticks
    // never overlap. When the burner stops running, BurnDone takes over and the timer stays off.
    burnTimer_.stop();
    const BurnProgress progress = burner_->Progress();
    if (!progress.running) {
        BurnDone();
        return;
    }
    // The labels and the view change only when BurnGauge gives a value: a gauge of 40 gives 0.4 as
    // the fraction done.
    if (const std::optional<int> gauge = BurnGauge(progress)) {
        burnLabels_.Update(0, burnClock_.elapsed(), *gauge / 100.0);
        view_.burnPercent = *gauge;
        view_.burnElapsed = burnLabels_.ElapsedText();
        view_.burnRemaining = burnLabels_.RemainingText();
        Show();
    }
    burnTimer_.start();
}

void DeliverySession::BurnDone() {
    burnTimer_.stop();
    burning_ = false;
    // The gauge shows 100 before the outcome is judged.
    view_.burnPercent = 100;
    view_.burnElapsed = burnLabels_.ElapsedText();
    view_.burnRemaining.clear();
    Show();
    emit buttonsChanged();
    const BurnEnd end =
        BurnEnded(stopConfirmed_, burner_->WroteWell(), burner_->ErrorText(), folder_);
    // On a failure or a stop the gauge falls back to 0 and the disc settings page returns, and
    // DeviceChosen reads the drive again so the page shows the disc as it now is.
    if (!end.delivered) {
        emit message(end.message);
        view_.burnPercent = 0;
        view_.burnElapsed.clear();
        view_.innerPage = PageFilesDVD;
        Show();
        DeviceChosen(discFields_.device);
        return;
    }
    // The disc settings are saved only after a burn that delivered.
    SaveDisc();
    emit message(end.message);
    emit delivered(end.where, burnSummary_);
}

// ---------------------------------------------------------------- both

void DeliverySession::Leave() {
    // Only the page being left has its settings saved; leaving the disc page also drops the cached
    // device state.
    if (view_.innerPage == PageFilesFTP) SaveFtp();
    if (view_.innerPage == PageFilesDVD) {
        SaveDisc();
        view_.deviceLines.clear();
        view_.device = -1;
        // A reading still on its way is for a page no longer shown.
        ++discGeneration_;
        discBusy_ = false;
        addresses_.clear();
        discState_ = DiscState();
        discWork_.Post([burner = burner_](const JobContext&) { burner->Forget(); });  // lets the drive go
        Show();
    }
}

void DeliverySession::Next() {
    // Next acts by inner page. On the FTP settings page it starts an upload unless one runs; on
    // the progress page it asks before cancelling; on the disc page it tries a burn; during a burn
    // it asks before stopping.
    switch (view_.innerPage) {
    case PageFilesFTP:
        if (!upload_.IsRunning()) RunUpload();
        break;
    case PageFTP:
        Ask(Asked::CancelUpload, StringId::MSG_INF_CANCELRESTOREFTP);
        break;
    case PageFilesDVD:
        Burn();
        break;
    case PageBurn:
        if (burning_) Ask(Asked::StopBurn, StringId::MSG_QUE_STOP_BURN);
        break;
    default:
        break;
    }
}

void DeliverySession::CancelForClose() {
    upload_.Cancel();
    if (burning_) {
        // No question is asked here: the stop is marked as confirmed directly, so BurnDone treats
        // it as the user's stop.
        stopConfirmed_ = true;
        burner_->Cancel();
    }
}

}  // namespace vormand
