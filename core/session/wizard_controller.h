// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard without its window: which page is shown and which follows,
// which sources the drive page offers, what Next and Back do on each page,
// where the restore goes (through the write gate), what the button bar and
// the step indicator show, and what a scan's or a restore's end leads to.
// It owns the scan, restore, imaging and delivery sessions: they run on
// worker threads and report here; the window hears plain values through the
// signals below and shows the questions it is handed (a Question knows its
// safe answer and what the answer leads to).
#pragma once

#include "core/net/delivery_session.h"
#include "core/recovery/imager.h"
#include "core/recovery/restore.h"
#include "core/recovery/restore_session.h"
#include "core/recovery/scan.h"
#include "core/recovery/scan_session.h"
#include "core/sources/drives.h"
#include "core/sources/write_gate.h"
#include "core/support/settings.h"
#include "core/wizard/question.h"
#include "core/wizard/wizard_rules.h"

#include <QDate>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace vormand {

// What the delivery work tells the button bar.
struct DeliveryFacts {
    bool uploading = false;
    bool burning = false;
    bool discReady = false;
};

class WizardController : public QObject {
    Q_OBJECT

public:
    // The drive list comes from `drives`; without it, from the scan's own.
    explicit WizardController(QObject* parent = nullptr);
    explicit WizardController(DriveEnumerator& drives, QObject* parent = nullptr);
    // A running restore is cancelled and waited for first (it reads the
    // scan's catalogue), then a running scan; then the working folder is
    // cleared.
    ~WizardController() override;

    // ---------------------------------------------------------------- state
    int Page() const { return page_; }
    // The delivery page's inner page (the session's, once it runs).
    int InnerPage() const { return innerPage_; }
    void SetInnerPage(int inner) { innerPage_ = inner; }
    const QString& SelectedDisk() const { return selected_; }
    // Of the selected source, read when the page last changed (reading the
    // volume on every repaint would compete with the scan for the disk).
    int FileSystemKind() const { return fileSystemKind_; }
    bool FullScan() const { return fullScan_; }
    void SetFullScan(bool full) { fullScan_ = full; }
    RestoreTarget Target() const { return target_; }
    const QString& RestFolder() const { return restFolder_; }
    const QString& AppFolder() const { return appFolder_; }
    const QString& TempRoot() const { return pathForTempFiles_; }
    bool NeedRestoring() const { return needRestoring_; }
    const WriteGate& Gate() const { return gate_; }
    WriteGate& Gate() { return gate_; }
    MainSettings& Settings() { return settings_; }

    // Shows a page outside the road Next and Back walk (the window's start,
    // a second start's source, a full scan asked for on the results page).
    void GoTo(int page);

    // ------------------------------------------------------------- settings
    // Also makes the delivery session, which keeps its settings in `store`
    // (it must outlive the controller).
    void LoadSettings(QSettings& store, const QDate& today);
    // What is written back: the scan mode chosen and that the first start is over.
    void StoreSettings();
    // The settings dialog's answer; the next delivery restores afresh. A new
    // folder for temporary files is checked here, whatever the dialog's field
    // says: one that cannot be the working folder is not stored (a notice),
    // one on the volume being rescued is asked about unless
    // `onSourceConfirmed` (the dialog already asked about this folder).
    std::optional<Question> ChangeSettings(const QString& tempRoot, bool checkAll, bool contentNames,
                                           const QDate& today, bool onSourceConfirmed = false);

    // ---------------------------------------------------------- drive page
    struct DriveOffer {
        std::vector<DriveInfo> drives;
        QString selected;
        // Devices this user may not read and UDisks2 cannot open for him:
        // the page says why they are missing.
        int unreadableDevices = 0;
    };
    // The system's drives, then each added image (its partitions, and the
    // whole image after them when it has several); the selection kept when
    // still offered.
    DriveOffer OfferDrives();
    enum class SourceAdded { Added, NoAccess, NotADisk };
    // A disk image or device named by the user (command line, open dialog,
    // a second start, a fresh image): offered from now on, and selected.
    SourceAdded AddSource(const QString& path);
    // The drive list's highlight moved.
    void Select(const QString& device);
    // A second start may hand a source over only on these pages.
    bool AcceptsHandedSource() const;
    // The message for a source this user may not open.
    QString NoAccessText(const QString& source) const;

    // ---------------------------------------------------------------- input
    // What the window forwards. Each returns the question to show first,
    // if any; Question::Answered hands its answer back here. The page
    // changes arrive by pageEntered.
    std::optional<Question> PressNext(const FormatChoices& formats, const SizeChoice& size);
    std::optional<Question> PressBack();
    // A target button; `chosenFolder` is the folder dialog's answer for the
    // folder target (empty: cancelled).
    std::optional<Question> PressTarget(RestoreTarget target, const QString& chosenFolder, const QDate& today);
    // The results page's "full scan" hint.
    std::optional<Question> RequestFullScan();
    // "Make an image of this card first" into `folder`: named here, put to
    // the write gate, then copied; imagingStarted and imagingEnded follow.
    std::optional<Question> ImageFirst(const QString& folder, const QDate& today);
    // The window is asked to close: after the question (if any) ClosingNow()
    // says whether it closes.
    std::optional<Question> RequestClose();
    bool ClosingNow() const { return closing_; }
    // A stop of the scan or the restore was asked for and is on its way.
    bool Cancelling() const { return cancelling_; }
    // The final page's open button: the address to open. On the delivery
    // page the files waiting are counted again now and then while the user
    // may change them in that folder.
    QUrl OpenRestFolder();
    // After a language change: the final page's summary counted again, when
    // it shows a local folder.
    std::optional<QString> RecountSummary();

    // ------------------------------------------------------------ Next/Back
    // The guard of Next on the current page, given the formats ticked and
    // the files marked; whether the source holds the temporary folder is
    // found out here. PressNext asks it with the window's values.
    NextGuard GuardOnNext(NextFacts facts) const;
    enum class SourceCheck { Readable, NoAccess, Vanished };
    // Before leaving the drive page: a source this user cannot read is
    // opened through UDisks2 when the daemon knows it.
    SourceCheck CheckSelectedSource() const;
    // After the guard let Next through: the page shown now, nothing when it
    // stays. Leaving the drive page fixes the scan mode for file systems
    // without a choice (NTFS: fast; none: the full scan).
    std::optional<int> Next();

    // Back from the results page asks first (the results are dropped).
    std::optional<StringId> BackQuestion() const;
    struct BackStep {
        int page = PageWelcome;
        bool enterDrivePage = false;  // the list is made afresh
        bool leaveDelivery = false;   // the delivery page saves its fields and lets the drive go
    };
    // Nothing when the page has no Back.
    std::optional<BackStep> Back();

    // The mode page's buttons.
    std::optional<int> ChooseMode(bool full);
    // "Full scan" from the results page's hint: the progress page.
    void StartFullScanFromResults();
    // "New search" on the final page.
    void NewSearch();
    // The drive page, made afresh (a source named at the start or handed
    // over by a second start).
    void ShowDrives();

    // ----------------------------------------------------------------- scan
    // The request of a scan of the selected source; from here on every
    // write is put to the gate of this source.
    ScanRequest BeginScan(ScanMode mode, const FormatChoices& formats, const SizeChoice& size);
    // The same scan's records admitted again under another filter.
    ScanRequest RefilterRequest(ScanMode lastMode, const FormatChoices& formats, const SizeChoice& size,
                                ResultsView view) const;
    struct ScanVerdict {
        enum class Kind {
            Results,        // show the catalogue on the results page; `message` after it
            OfferFullScan,  // ask `message`; FullScanOffered(answer)
            Options,        // `message` (when any), then the options page
        };
        Kind kind = Kind::Options;
        std::optional<QString> message;
        bool gaugeFull = false;      // the progress gauge shows the scan's end
        bool resetProgress = false;  // gauge and time labels cleared
        ScanOutcome outcome;         // what the results page shows
    };
    ScanVerdict ScanEnded(const ScanOutcome& outcome);
    // The verdict's message or question, as it is put to the user.
    std::optional<Question> VerdictQuestion(const ScanVerdict& verdict);
    // Yes: the full scan runs at once from the progress page; No: the options page.
    void FullScanOffered(bool yes);
    // The preview names a file as the FAT directory did for a fast scan of
    // a volume other than NTFS; otherwise as the engine does.
    static bool PreviewUsesFatNames(int scannedKind, ScanMode lastMode);

    // -------------------------------------------------------------- restore
    struct TargetStep {
        enum class Kind {
            Cancelled,    // no folder chosen: the target buttons are released
            AskOnSource,  // ask kRestoreOnSourceQuestion (default No); Yes: ChooseTarget(..., true)
            Inform,       // show `message` and stay
            Restore,      // the saving page is shown: run `request`
            Deliver,      // the files already restored go on: DeliveryOrFinal()
        };
        Kind kind = Kind::Cancelled;
        QString message;
        RestoreOptions options;  // for Restore: what the restore is told
    };
    // The target page's buttons; `chosenFolder` is the folder dialog's
    // answer for the folder target (empty: cancelled).
    TargetStep ChooseTarget(RestoreTarget target, const QString& chosenFolder, bool onSourceConfirmed,
                            const QDate& today);
    // A cancelled restore: the dated folder made for it goes when empty,
    // and the targets are shown again.
    void RestoreCancelled();
    struct FinishStep {
        int page = PageFinal;           // PageFTPDVD for a disc or an FTP target
        QString summary;                // what was restored, counted in the folder
        StringId openCaption = StringId::CAPTION_FINAL_OPEN_FOLDER;
        bool someFilesFailed = false;   // MSG_FOUND_EMPTY_FILES after it
        std::optional<Question> notice;  // shown after the page
    };
    FinishStep RestoreFinished(bool someFilesFailed, const QList<RestoreFailure>& failures = {});
    // The upload or burn ended: the final page shows where the files went.
    void Delivered(const QString& where);
    // The final page's open button: a local folder, or the FTP server after an upload.
    QUrl RestFolderUrl() const;
    StringId FinalOpenCaption() const;
    // The final page counts the local folder again (a language change),
    // unless it shows what a delivery sent.
    bool RecountsFolder() const;

    // ------------------------------------------------------------- sessions
    // A scan of the selected source on a worker thread (BeginScan's
    // request); progress and scanEnded follow. False while one runs.
    bool StartScan(ScanMode mode, const FormatChoices& formats, const SizeChoice& size);
    // The last scan's records admitted again under another filter;
    // scanEnded follows with a refilter outcome.
    bool StartRefilter(const FormatChoices& formats, const SizeChoice& size, ResultsView view);
    // Stops the running scan; scanEnded (cancelled) follows. False when none runs.
    bool CancelScan();
    // The restore ChooseTarget prepared, into RestFolder(); restoreEnded or
    // restoreCancelled follows. False while one runs.
    bool StartRestore(const RestoreOptions& options);
    bool CancelRestore();
    bool ScanRunning() const { return scan_->IsRunning(); }
    bool RestoreRunning() const { return restore_->IsRunning(); }
    // The window is closing: the work of the page shown is cancelled when
    // `cancelWork`, and from now on no end is reported.
    void Closing(bool cancelWork);
    // The scan's catalogue and engine handle, for the views that show its
    // rows and the preview; between scans only.
    ScanController& Scan() { return scan_->controller(); }
    Catalogue& Found() { return scan_->catalogue(); }
    // The delivery session (after LoadSettings) and the imaging session.
    DeliverySession* Delivery() { return delivery_.get(); }
    ImagingSession& Imaging() { return imaging_; }
    // Back on the drive page: the catalogue is emptied and the handle closed.
    void CloseEngine() { scan_->CloseEngine(); }

    // ---------------------------------------------------------------- links
    // The welcome page, opened on the program's first start only.
    std::optional<QUrl> TakeWelcomePage(const QSettings* store);
    // The program's web addresses are settings; only a web address is taken
    // from there, else the built-in one.
    static QUrl StoredLink(const QSettings* store, const QString& key, StringId fallback);
    // Only web pages, FTP folders and local folders are opened, never a program.
    static bool MayOpen(const QUrl& url);

    // ---------------------------------------------------------------- views
    // The button bar of the current page, with what the delivery work and
    // the results page's selection allow.
    ButtonBar Buttons(const DeliveryFacts& delivery, bool entrySelected) const;
    // The same with what the delivery session reports.
    ButtonBar Buttons(bool entrySelected) const;
    StepCircles Steps() const;
    std::optional<StringId> CloseQuestion(bool burning) const;

Q_SIGNALS:
    // The gauge of the scan's or the restore's page.
    void scanProgress(int percent, const QString& elapsed, const QString& remaining);
    void restoreProgress(int percent, const QString& elapsed, const QString& remaining);
    // The engine is done and many records are being read: the waiting notice.
    void scanLoading();
    // A scan or refilter ended; the controller is on the verdict's page
    // (for OfferFullScan: still on the progress page, awaiting FullScanOffered).
    void scanEnded(const vormand::WizardController::ScanVerdict& verdict);
    // A restore ended: RestoreFinished's step, the controller on its page.
    void restoreEnded(const vormand::WizardController::FinishStep& step);
    // A cancelled restore: back on the target page.
    void restoreCancelled();
    // The files restored before go on to the delivery (no restore ran).
    void restoredFilesReused(const vormand::WizardController::FinishStep& step);
    // The controller is on `page` now by an input or a session's end that
    // enters it (back: by Back); the window shows it and refreshes its view.
    void pageEntered(int page, bool back);
    // A question or notice that arose from work, not from an input (the
    // delivery's), sent from the top of the event loop.
    void asked(const vormand::Question& question);
    // The button bar may have changed (the delivery's state).
    void buttonsChanged();
    // The upload or burn ended: the final page shows `summary`; `where`
    // (empty for a real disc) is what its open button opens.
    void delivered(const QString& where, const QString& summary);
    // An image is being made of the selected source into `image`.
    void imagingStarted(const QString& source, const QString& image);
    // The image is done or stopped: the notice to show, if any; `goOn`:
    // the image is selected and the wizard goes on from the drive page.
    void imagingEnded(const std::optional<vormand::Question>& notice, bool goOn);
    // Next on the final page.
    void closeRequested();

private:
    WizardController(DriveEnumerator* drives, QObject* parent);
    void ReadKind();
    void OnScanFinished(const ScanOutcome& outcome);
    void OnRestoreFinished(const RestoreResult& result);
    void OnImagingFinished(const ImagingResult& result);
    // The page entered by an input: its entry work, then pageEntered.
    void Enter(int page, bool back = false);
    std::optional<Question> GoNext();
    std::optional<Question> ApplyBack();
    std::optional<Question> TargetChosen(RestoreTarget target, const QString& folder, bool onSourceConfirmed,
                                         const QDate& today);
    void ConnectDelivery();
    // The delivery session's inner page, learnt after each of its changes.
    void SyncInnerPage();

    // Declared first: the drive list may be the scan's own, and the restore
    // goes before the scan whose catalogue it reads.
    std::unique_ptr<ScanSession> scan_;
    std::unique_ptr<RestoreSession> restore_;
    DriveEnumerator& drives_;
    bool closing_ = false;
    int page_ = PageWelcome;
    int innerPage_ = PageFilesFTP;
    QString selected_;
    int fileSystemKind_ = kFsUnknown;
    QStringList addedSources_;
    bool fullScan_ = false;
    RestoreTarget target_ = RestoreTarget::None;
    QString restFolder_;
    QString appFolder_;
    QString pathForTempFiles_;
    bool needRestoring_ = true;
    MainSettings settings_;
    // The write gate of the scanned source; its Yes answers last while it does.
    WriteGate gate_;
    // The options page's filter of the latest scan asked for.
    FormatChoices formats_;
    SizeChoice size_;
    bool cancelling_ = false;
    ImagingSession imaging_;
    QString imageSource_;
    QString imagePath_;
    std::unique_ptr<DeliverySession> delivery_;
    QTimer recountTimer_;
};

}  // namespace vormand
