// SPDX-License-Identifier: GPL-3.0-or-later
// The delivery as the wizard runs it: the FTP upload and the disc burn with
// their settings, passwords, device readings, timers and questions. The
// page hands in what the user typed and did as values and shows the
// DeliveryView it is sent; nothing here knows a widget.
//
// Questions go out by question() and come back by Answer(); an answer is
// judged against the state when it arrives, so one given after the work
// ended changes nothing it should not. Messages go out by message() from
// the top of the event loop only, so the receiver may show a modal box.
#pragma once

#include "core/net/delivery_settings.h"
#include "core/net/disc_burner.h"
#include "core/net/ftp_upload.h"
#include "core/support/background_work.h"
#include "core/wizard/wizard_rules.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace vormand {

enum class DeliveryKind { Ftp, Disc };

// The disc settings as the page shows them.
struct DiscFields {
    int device = -1;
    QString volume;
    QString folder;
    QString speedLine;
};

// Everything the page shows that the session decides.
struct DeliveryView {
    int innerPage = PageFilesFTP;
    int uploadPercent = 0;
    QString uploadElapsed;
    QString uploadRemaining;
    int burnPercent = 0;
    QString burnElapsed;
    QString burnRemaining;
    // The device list and the chosen line (-1: the list's own choice).
    QStringList deviceLines;
    int device = -1;
    bool devicesEnabled = true;
    // The speed, folder and label fields, which need a writable disc.
    bool discControlsEnabled = true;
    // The speed lines, or (when not empty) the one line saying why nothing
    // can be burnt.
    QStringList speedLines;
    QString speedReason;
    QString freeSize;  // empty: hidden
    QString filesSummary;
    bool secretStoreMissing = false;

    bool operator==(const DeliveryView&) const = default;
};

class DeliverySession : public QObject {
    Q_OBJECT
public:
    // store keeps the settings and what was learnt of each FTP server.
    explicit DeliverySession(QSettings* store, QObject* parent = nullptr);
    // A device job still running keeps the burner until it ends.
    ~DeliverySession() override;

    // Entering the FTP or disc delivery with the folder holding the files.
    void Enter(DeliveryKind kind, const QString& folder);
    // Back from the settings sub-pages: the settings are kept.
    void Leave();
    // The forward button on any inner page.
    void Next();
    // The window closes after its own question was answered Yes.
    void CancelForClose();

    // What the page's fields hold, whenever they change.
    void SetFtpFields(const FtpSettings& fields, const QString& proxyPortText);
    void SetDiscFields(const DiscFields& fields);
    // The user chose another device, finished editing the volume label, or
    // typed in the FTP server's address or port.
    void DeviceChosen(int index);
    void LabelEdited();
    void ServerEdited() { serverEdited_ = true; }
    // Counts the files waiting again (the user may add or remove some while
    // the settings page is shown) and shows the summary.
    void RecountFiles();

    const DeliveryView& View() const { return view_; }
    int InnerPage() const { return view_.innerPage; }
    bool Uploading() const { return upload_.IsRunning(); }
    bool Burning() const { return burning_; }
    // A burner with a disc that takes files is chosen: the forward button may
    // start a burn (no device, no burner, no writable disc or a device
    // search still running disable it).
    bool DiscReady() const { return !discBusy_ && !addresses_.isEmpty() && discState_.discSize > 0; }
    // The drive scan or a device's reading runs on a worker.
    bool DiscBusy() const { return discBusy_; }

    // Extra burner addresses (stdio:...), from VORMAND_BURN_DEVICES
    // (";"-separated) unless set here.
    void SetExtraDevices(const QStringList& addresses) { extraDevices_ = addresses; }
    FtpUpload& Upload() { return upload_; }

public Q_SLOTS:
    // The answer to the latest question still open: true for Yes.
    void Answer(bool yes);

Q_SIGNALS:
    void viewChanged(const vormand::DeliveryView& view);
    // Values for the page's fields, shown once each: the stored FTP
    // settings (passwords empty), passwords for fields still empty, the disc
    // names, the volume label as a disc takes it.
    void ftpFieldsLoaded(const vormand::FtpSettings& settings);
    void passwordsOffered(const QString& password, const QString& proxyPassword);
    void discNamesLoaded(const QString& volume, const QString& folder);
    void volumeLabelShown(const QString& label);
    void transferLogCleared();
    void transferLogLine(const QString& line);
    // A yes/no question; the session waits for Answer().
    void question(vormand::StringId id);
    void message(const QString& text);
    // The inner page or the busy state changed: the buttons follow.
    void buttonsChanged();
    // Done: where is what shows the files now, an ftp:// address or a local
    // folder, empty when nothing can show them (a real disc).
    void delivered(const QString& where, const QString& summary);
    // The device list or the chosen device's state has arrived.
    void discDevicesShown();

private:
    enum class Asked { Upload, CancelUpload, StopBurn };
    struct DiscReading;

    void Show();
    void Ask(Asked kind, StringId id);
    void InformLater(const QString& text);
    void EnterFtp();
    void EnterDisc();
    void RunUpload();
    void UploadFinished(const FtpResult& result);
    void ResetUpload();
    // An inner page of the FTP delivery with the upload's gauge at rest.
    void ShowUploadPage(int innerPage);
    void SaveFtp();
    void SaveDisc();
    void ShowFilesCount();
    void ScanDevices(int wanted);
    void ReadDisc(std::function<DiscReading(DiscBurner&)> job);
    void ShowDisc(const DiscReading& reading);
    void ShowDiscState();
    void Burn();
    void BurnTick();
    void BurnDone();

    QSettings* store_;
    DeliveryView view_;
    QString folder_;
    FtpSettings ftpFields_;
    QString proxyPortText_ = QStringLiteral("0");
    DiscFields discFields_;
    std::vector<Asked> asked_;  // open questions, the latest last
    FtpConnection uploadConnection_;  // without its passwords
    // The user typed in the server's address or port since the last upload:
    // a No to an unencrypted password given to the server is asked again.
    bool serverEdited_ = false;
    FtpUpload upload_;
    // Shared with the disc jobs: a job still running when the session goes
    // keeps the burner until it ends.
    std::shared_ptr<DiscBurner> burner_;
    // The device jobs, one at a time and in order; they hold all they use,
    // so the session does not wait for them when it goes.
    BackgroundWork discWork_{this, BackgroundWork::AtEnd::LetGo, "disc jobs"};
    quint64 discGeneration_ = 0;
    bool discBusy_ = false;
    QStringList addresses_;
    DiscState discState_;
    QStringList speedLines_;
    QStringList extraDevices_;
    QTimer burnTimer_;
    QElapsedTimer burnClock_;
    TimeLabels burnLabels_;
    QString burnSummary_;
    bool burning_ = false;
    bool stopConfirmed_ = false;
};

}  // namespace vormand

Q_DECLARE_METATYPE(vormand::DeliveryView)
