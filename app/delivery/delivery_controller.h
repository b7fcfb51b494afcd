// SPDX-License-Identifier: GPL-3.0-or-later
// What the delivery page does: the FTP settings and upload, the disc
// settings and burn, with their questions and messages. The main window
// hands it the page, its settings store and its message functions, and
// takes it to the final page on delivered().
#pragma once

#include "core/net/delivery_settings.h"
#include "core/net/disc_burner.h"
#include "core/net/ftp_upload.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QTimer>

#include <functional>
#include <memory>

namespace vormand::app {

class DeliveryPage;

class DeliveryController : public QObject {
    Q_OBJECT
public:
    using AskFn = std::function<bool(const QString&)>;  // true for Yes
    using InformFn = std::function<void(const QString&)>;

    DeliveryController(DeliveryPage* page, QSettings* store, AskFn ask, InformFn inform, QObject* parent = nullptr);
    ~DeliveryController() override;

    // Entering the FTP or disc delivery with the folder holding the files.
    void EnterFtp(const QString& folder);
    void EnterDisc(const QString& folder);
    // Back from the settings sub-pages: the settings are kept.
    void Leave();
    // The forward button on any inner page.
    void Next();
    bool Uploading() const { return upload_.IsRunning(); }
    bool Burning() const { return burning_; }
    // A burner with a disc that takes files is chosen: the forward button may
    // start a burn (no device, no burner, no writable disc or a device
    // search still running disable it).
    bool DiscReady() const { return !discBusy_ && !addresses_.isEmpty() && discState_.discSize > 0; }
    // The drive scan or a device's reading runs on a worker.
    bool DiscBusy() const { return discBusy_; }
    // The window closes after its question was answered Yes.
    void CancelForClose();

    // Extra burner addresses (stdio:...), from VORMAND_BURN_DEVICES
    // (";"-separated) unless set here.
    void SetExtraDevices(const QStringList& addresses) { extraDevices_ = addresses; }
    FtpUpload& Upload() { return upload_; }

Q_SIGNALS:
    // The inner page or the busy state changed: the buttons follow.
    void buttonsChanged();
    // Done: where is what shows the files now, an ftp:// address or a local
    // folder, empty when nothing can show them (a real disc).
    void delivered(const QString& restFolder, const QString& resultText);
    // The device list or the chosen device's state has arrived on the page.
    void discDevicesShown();

private:
    void RunUpload();
    void UploadQuestion(StringId id);
    void UploadFinished(const FtpResult& result);
    void ResetUpload();
    FtpSettings FtpFromPage() const;
    void SaveFtp();
    void SaveDisc();
    struct DiscReading;
    void ScanDevices(int wanted);
    void DeviceChanged();
    // Runs job on the disc worker; what it returns is shown by ShowDisc.
    void ReadDisc(std::function<DiscReading(DiscBurner&)> job);
    // Queues job for the disc worker: one job at a time, in order.
    void PostDiscJob(std::function<void()> job);
    void ShowDisc(const DiscReading& reading);
    void ShowDiscState();
    void LabelChanged();
    void Burn();
    void BurnTick();
    void BurnDone();

    DeliveryPage* page_;
    QSettings* store_;
    AskFn ask_;
    InformFn inform_;
    QString folder_;
    FtpConnection uploadConnection_;  // without its passwords
    // The user typed in the server's address or port since the last upload:
    // a No to an unencrypted password given to the server is asked again.
    bool serverEdited_ = false;
    FtpUpload upload_;
    // Shared with the worker's jobs: a job still running when the window
    // goes keeps the burner until it ends.
    std::shared_ptr<DiscBurner> burner_;
    struct DiscLink;
    std::shared_ptr<DiscLink> discLink_;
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

}  // namespace vormand::app
