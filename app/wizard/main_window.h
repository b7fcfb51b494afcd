// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one window: its own header, the step indicator, the ten
// wizard pages and the bottom button bar. WizardController decides where
// the road goes, what each page offers and what every answer means; the
// window builds the widgets, forwards input, shows the questions it is
// handed and renders values.
#pragma once

#include "core/support/settings.h"
#include "core/session/wizard_controller.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace vormand {
class TImageButton;
}

namespace vormand::app {

class DeliveryPage;
class DrivePage;
class FinalPage;
class ModePage;
class OptionsPage;
class ProgressPage;
class ResultsPage;
class StepIndicator;
class TargetPage;
class WizardButtonBar;
class WelcomePage;
class WindowHeader;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // Settings file (tests); empty: the user's settings.
        QString settingsFile;
        // `vormand SOURCE`: start on the drive page with this source selected.
        QString source;
    };
    explicit MainWindow(const Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The source a second start handed over: raise the window and, while no
    // scan or restore is under way, select it.
    void ActivateFromOtherInstance(const QString& source);
    // Adds a disk image or a device to the drive list and selects it.
    bool AddSource(const QString& path);

    int CurrentPage() const;
    int InnerPage() const { return wizard_->InnerPage(); }
    const QString& SelectedDisk() const { return wizard_->SelectedDisk(); }
    const QString& RestFolder() const { return wizard_->RestFolder(); }
    const QString& AppFolder() const { return wizard_->AppFolder(); }
    RestoreTarget SelectedPath() const { return wizard_->Target(); }
    bool FullScanChosen() const { return wizard_->FullScan(); }
    WizardController& Wizard() { return *wizard_; }
    ScanController& Controller() { return wizard_->Scan(); }
    DriveEnumerator& Drives() { return wizard_->Scan().drives(); }
    bool ScanRunning() const { return wizard_->ScanRunning(); }
    bool RestoreRunning() const { return wizard_->RestoreRunning(); }

    QPushButton* NextButton() const { return next_; }
    QPushButton* BackButton() const { return back_; }
    QPushButton* ThirdButton() const { return third_; }
    StepIndicator* Steps() const { return steps_; }
    WindowHeader* Header() const { return header_; }
    DrivePage* DriveList() const { return drivePage_; }
    ModePage* Mode() const { return modePage_; }
    OptionsPage* OptionsView() const { return optionsPage_; }
    ProgressPage* ScanProgress() const { return progressPage_; }
    ResultsPage* Results() const { return resultsPage_; }
    TargetPage* Targets() const { return targetPage_; }
    ProgressPage* SavingProgress() const { return savingPage_; }
    DeliveryPage* Delivery() const { return deliveryPage_; }
    DeliverySession* DeliveryWork() const { return wizard_->Delivery(); }
    FinalPage* Final() const { return finalPage_; }
    QMenu* MainMenu() const { return menu_; }
    QSettings* Store() const { return store_.get(); }

    // Replace the file dialogs (tests, screenshots): each returns the chosen
    // path or an empty text for a cancelled dialog.
    void SetFolderChooser(std::function<QString()> chooser) { folderChooser_ = std::move(chooser); }
    void SetImageChooser(std::function<QString()> chooser) { imageChooser_ = std::move(chooser); }

signals:
    // The page shown changed (after its entry action).
    void pageChanged(int page);
    // A scan or restore ended and the window has acted on its outcome.
    void scanFinished();
    void restoreFinished();

public slots:
    void ButtonNextClick();
    void ButtonBackClick();
    void ButtonPreviewClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildWindow();
    void ConnectPages();
    void ConnectWizard();
    void Retranslate();
    void LoadSettings();
    void SaveSettings();

    // Shows the page the controller is on.
    void ShowPage();
    void FocusPage(int page);
    // The controller entered `page`: its view is made afresh.
    void PageEntered(int page, bool back);
    void UpdateWizardButtons();
    void FillDriveList();
    // Shows the questions the controller hands over, then what they changed.
    void Ask(std::optional<Question> question);

    void OnScanEnded(const WizardController::ScanVerdict& verdict);
    void ShowResults(const ScanOutcome& outcome);
    // Rebuilds the catalogue from the open handle with the options page's choice.
    void Refilter();
    void OpenFilterDialog();
    void OpenSettingsDialog();
    void PrepareRestoreTarget(int target);
    void OnRestoreCancelled();
    void ShowFinish(const WizardController::FinishStep& step);
    void Delivered(const QString& where, const QString& summary);
    void MakeImageFirst();
    void OpenRestFolder();
    void RunStartupDialogs();

    Options options_;
    std::unique_ptr<QSettings> store_;
    std::unique_ptr<WizardController> wizard_;
    int scrollPosY_ = 0;
    qint64 filesSize_ = 0;
    QString refilterSearch_;  // the search text to run again after a refilter

    WindowHeader* header_ = nullptr;
    StepIndicator* steps_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    WizardButtonBar* bar_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* third_ = nullptr;
    QMenu* menu_ = nullptr;
    WelcomePage* welcomePage_ = nullptr;
    DrivePage* drivePage_ = nullptr;
    ModePage* modePage_ = nullptr;
    OptionsPage* optionsPage_ = nullptr;
    ProgressPage* progressPage_ = nullptr;
    ResultsPage* resultsPage_ = nullptr;
    TargetPage* targetPage_ = nullptr;
    ProgressPage* savingPage_ = nullptr;
    DeliveryPage* deliveryPage_ = nullptr;
    FinalPage* finalPage_ = nullptr;
    QTimer* dialogsTimer_ = nullptr;

    std::function<QString()> folderChooser_;
    std::function<QString()> imageChooser_;
};

}  // namespace vormand::app
