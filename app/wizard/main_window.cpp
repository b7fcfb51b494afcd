// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/main_window.h"

#include "app/controls/frameless_resize.h"
#include "app/controls/image_button.h"
#include "app/controls/image_panel.h"
#include "app/controls/skin.h"
#include "app/dialogs/filter_dialog.h"
#include "app/dialogs/settings_dialog.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/preview/preview_form.h"
#include "app/preview/preview_host.h"
#include "app/services/wizard_services.h"
#include "app/wizard/button_bar.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/drive_page.h"
#include "app/wizard/imaging_dialog.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"
#include "app/wizard/step_indicator.h"
#include "app/wizard/window_header.h"
#include "core/support/app_data.h"
#include "core/wizard/results_rules.h"
#include "core/texts/texts.h"
#include "core/support/usage_reporter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vormand::app {

using namespace Qt::StringLiterals;

// Build order matters. The settings store is opened before BuildWindow because the main menu
// receives it. Pages are connected after settings load, and the wizard's signals are connected
// before the first page is shown.
MainWindow::MainWindow(const Options& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), options_(options) {
    setObjectName(u"MainForm"_s);
    setAttribute(Qt::WA_StyledBackground);
    SetSkinSection(this, u"FORM"_s);
    setWindowTitle(Str(StringId::PRODUCT_NAME));
    setAccessibleName(Str(StringId::PRODUCT_NAME));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(860, 640);
    resize(960, 720);

    wizard_ = std::make_unique<WizardController>();
    store_ = OpenSettings(options_.settingsFile);

    // This single-shot timer is restarted on each activation (see changeEvent), so the startup
    // dialogs run 100 ms after the window becomes active, not while it is still appearing.
    dialogsTimer_ = new QTimer(this);
    dialogsTimer_->setObjectName(u"TimerDialogs"_s);
    dialogsTimer_->setSingleShot(true);
    dialogsTimer_->setInterval(100);
    connect(dialogsTimer_, &QTimer::timeout, this, &MainWindow::RunStartupDialogs);

    BuildWindow();
    LocalizeForm(this);
    SetMainWindowForMessages(this);
    LoadSettings();
    ConnectPages();
    ConnectWizard();
    // FramelessResize gets a predicate that is true while a scan or a restore is running.
    new FramelessResize(*this, [this] { return wizard_->ScanRunning() || wizard_->RestoreRunning(); });
    UsageReporter::Instance().SendOpenWindow(objectName());

    // The stack index doubles as the wizard's page number throughout this class. Widgets must
    // therefore be added in BuildWindow in the same order as the Page… constants.
    stack_->setCurrentIndex(PageWelcome);
    FocusPage(PageWelcome);
    UsageReporter::Instance().SendOpenWindow(stack_->currentWidget()->objectName());
    // A source given on the command line is added first; only if it is accepted does the wizard
    // move to the drive page.
    if (!options_.source.isEmpty() && AddSource(options_.source)) wizard_->ShowDrives();
    UpdateWizardButtons();
}

MainWindow::~MainWindow() {
    // Settings are saved before the controller is destroyed, because SaveSettings reads and writes
    // its MainSettings.
    SaveSettings();
    wizard_.reset();
    UsageReporter::Instance().SendCloseWindow(objectName());
}

// ---------------------------------------------------------------- building

void MainWindow::BuildWindow() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);

    header_ = new WindowHeader(this);
    root->addWidget(header_);
    connect(header_, &WindowHeader::menuRequested, this, [this] {
        menu_->popup(mapToGlobal(QPoint(10, 40)));
    });
    connect(header_, &WindowHeader::minimizeRequested, this, &QWidget::showMinimized);
    connect(header_, &WindowHeader::maximizeToggled, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(header_, &WindowHeader::closeRequested, this, &QWidget::close);
    // BuildMainMenu gets the store pointer, which is why the constructor opens the store before
    // calling BuildWindow.
    menu_ = BuildMainMenu(*this, store_.get(), [this] { OpenSettingsDialog(); });

    auto* stepPanel = new TImagePanel(this);
    stepPanel->setObjectName(u"PanelCurrentStep"_s);
    auto* stepRow = new QHBoxLayout(stepPanel);
    stepRow->setContentsMargins(0, 14, 0, 6);
    steps_ = new StepIndicator(stepPanel);
    stepRow->addWidget(steps_);
    root->addWidget(stepPanel);

    stack_ = new QStackedWidget(this);
    stack_->setObjectName(u"PageControlMain"_s);
    welcomePage_ = new WelcomePage(stack_);
    drivePage_ = new DrivePage(stack_);
    modePage_ = new ModePage(stack_);
    optionsPage_ = new OptionsPage(stack_);
    progressPage_ = new ProgressPage(u"PageProgress"_s, u"LabelProgress"_s, u"Поиск удаленных файлов..."_s,
                                     u"GaugeScan"_s, stack_);
    resultsPage_ = new ResultsPage(stack_);
    targetPage_ = new TargetPage(stack_);
    savingPage_ = new ProgressPage(u"PageSaving"_s, u"LabelSaving"_s, u"Восстановление выбранных файлов..."_s,
                                   u"GaugeRestoreFiles"_s, stack_);
    deliveryPage_ = new DeliveryPage(stack_);
    finalPage_ = new FinalPage(stack_);
    // The insertion order sets each page's stack index: welcome 0 through final 9. ShowPage,
    // CurrentPage and the switches over Page… values depend on it.
    for (QWidget* page : {static_cast<QWidget*>(welcomePage_), static_cast<QWidget*>(drivePage_),
                          static_cast<QWidget*>(modePage_), static_cast<QWidget*>(optionsPage_),
                          static_cast<QWidget*>(progressPage_), static_cast<QWidget*>(resultsPage_),
                          static_cast<QWidget*>(targetPage_), static_cast<QWidget*>(savingPage_),
                          static_cast<QWidget*>(deliveryPage_), static_cast<QWidget*>(finalPage_)})
        stack_->addWidget(page);
    root->addWidget(stack_, 1);

    auto* bar = new WizardButtonBar(this);
    back_ = bar->Back();
    next_ = bar->Next();
    third_ = bar->Third();
    bar_ = bar;
    root->addWidget(bar);

    connect(next_, &QPushButton::clicked, this, &MainWindow::ButtonNextClick);
    connect(back_, &QPushButton::clicked, this, &MainWindow::ButtonBackClick);
    connect(third_, &QPushButton::clicked, this, &MainWindow::ButtonPreviewClick);

    // Any page switch refreshes the button bar, whatever caused it.
    connect(stack_, &QStackedWidget::currentChanged, this, [this] { UpdateWizardButtons(); });
}

void MainWindow::ConnectPages() {
    connect(welcomePage_->StartButton(), &QPushButton::clicked, this, &MainWindow::ButtonNextClick);
    connect(drivePage_, &DrivePage::selectionChanged, this, [this](const QString& device) {
        wizard_->Select(device);
        UpdateWizardButtons();
    });
    connect(drivePage_, &DrivePage::activated, this, &MainWindow::ButtonNextClick);
    connect(drivePage_, &DrivePage::refreshRequested, this, [this] {
        FillDriveList();
        UpdateWizardButtons();
    });
    connect(drivePage_, &DrivePage::openImageRequested, this, [this] {
        // A test can inject imageChooser_ in place of the file dialog. A cancelled dialog gives an
        // empty path, which AddSource rejects without a message.
        const QString path = imageChooser_ ? imageChooser_()
                                           : QFileDialog::getOpenFileName(
                                                 this, Str(StringId::CAPTION_OPEN_IMAGE), QDir::homePath(),
                                                 Str(StringId::CAPTION_IMAGE_FILTER));
        AddSource(path);
    });
    connect(drivePage_, &DrivePage::imageFirstRequested, this, &MainWindow::MakeImageFirst);
    connect(modePage_->FastButton(), &QAbstractButton::clicked, this, [this] { wizard_->ChooseMode(false); });
    connect(modePage_->FullButton(), &QAbstractButton::clicked, this, [this] { wizard_->ChooseMode(true); });
    connect(resultsPage_, &ResultsPage::currentChanged, this, &MainWindow::UpdateWizardButtons);
    connect(resultsPage_, &ResultsPage::previewRequested, this, [this] { ButtonPreviewClick(); });
    connect(resultsPage_, &ResultsPage::filterRequested, this, &MainWindow::OpenFilterDialog);
    // Resetting the filter restores the default format choices and the first size item, then
    // reruns the filter on the current catalogue.
    connect(resultsPage_, &ResultsPage::filterResetRequested, this, [this] {
        optionsPage_->SetFormats(FormatChoices());
        SizeChoice size = optionsPage_->Size();
        size.item = 0;
        SetSizeChoice(*optionsPage_, size);
        Refilter();
    });
    connect(resultsPage_, &ResultsPage::fullScanRequested, this, [this] { Ask(wizard_->RequestFullScan()); });
    connect(targetPage_, &TargetPage::targetChosen, this, &MainWindow::PrepareRestoreTarget);
    connect(finalPage_->OpenButton(), &QPushButton::clicked, this, &MainWindow::OpenRestFolder);
    connect(deliveryPage_, &DeliveryPage::showFilesRequested, this, &MainWindow::OpenRestFolder);
    // The delivery page is bound to the controller's delivery object once, after the pages exist.
    deliveryPage_->Bind(*wizard_->Delivery());
}

void MainWindow::ConnectWizard() {
    WizardController* wizard = wizard_.get();
    connect(wizard, &WizardController::pageEntered, this, &MainWindow::PageEntered);
    connect(wizard, &WizardController::buttonsChanged, this, &MainWindow::UpdateWizardButtons);
    connect(wizard, &WizardController::closeRequested, this, &QWidget::close);
    connect(wizard, &WizardController::scanProgress, progressPage_, &ProgressPage::SetProgress);
    connect(wizard, &WizardController::scanLoading, this, [this] { progressPage_->Notice()->setVisible(true); });
    connect(wizard, &WizardController::scanEnded, this, &MainWindow::OnScanEnded);
    connect(wizard, &WizardController::restoreProgress, savingPage_, &ProgressPage::SetProgress);
    connect(wizard, &WizardController::restoreEnded, this, [this](const WizardController::FinishStep& step) {
        unsetCursor();
        ShowFinish(step);
        emit restoreFinished();
    });
    connect(wizard, &WizardController::restoreCancelled, this, &MainWindow::OnRestoreCancelled);
    connect(wizard, &WizardController::restoredFilesReused, this, &MainWindow::ShowFinish);
    connect(wizard, &WizardController::delivered, this, &MainWindow::Delivered);
    connect(wizard, &WizardController::asked, this, [this](const Question& question) { Ask(question); });
    // The dialog deletes itself on close. It holds a reference to the controller's imaging
    // session, so the controller must outlive it.
    connect(wizard, &WizardController::imagingStarted, this, [this](const QString&, const QString& image) {
        auto* dialog = new TFormImaging(wizard_->Imaging(), image, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    // When the wizard goes on after imaging, the list is rebuilt first so the new image is
    // offered, and then Next is pressed. Otherwise the list is rebuilt only if the drive page is
    // showing.
    connect(wizard, &WizardController::imagingEnded, this, [this](const std::optional<Question>& notice, bool goOn) {
        Ask(notice);
        if (goOn) {
            FillDriveList();
            ButtonNextClick();
        } else if (CurrentPage() == PageSelectDrive) {
            FillDriveList();
            UpdateWizardButtons();
        }
    });
}

// ---------------------------------------------------------------- settings

void MainWindow::LoadSettings() {
    wizard_->LoadSettings(*store_, QDate::currentDate());
    const MainSettings& settings = wizard_->Settings();
    resultsPage_->ChooseView(settings.view);
    resultsPage_->ChooseSort(settings.sort);
    // A stored direction of 0 means ascending. SaveSettings writes 1 for descending, so any
    // non-zero value reads as descending.
    resultsPage_->SetDescending(settings.sortDirection != 0);
    // A window stored on a screen that is gone comes back on the primary one.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    // indexOf gives -1 when the primary screen is not in the list.
    const int primary = static_cast<int>(QGuiApplication::screens().indexOf(QGuiApplication::primaryScreen()));
    const FormPlacement placement = LoadFormPlacement(*store_, u"MainForm"_s, WindowState::Normal, screens, primary);
    if (placement.geometry) setGeometry(*placement.geometry);
    if (placement.state == WindowState::Maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::SaveSettings() {
    if (!store_) return;
    wizard_->StoreSettings();
    MainSettings& settings = wizard_->Settings();
    settings.view = resultsPage_->View();
    settings.sort = resultsPage_->Sort();
    settings.sortDirection = resultsPage_->Descending() ? 1 : 0;
    SaveMainSettings(*store_, settings);
    FormPlacement placement;
    placement.state = isMaximized() ? WindowState::Maximized : WindowState::Normal;
    // normalGeometry keeps the restored size of a maximized window. geometry() is the fallback
    // when it is invalid.
    placement.geometry = normalGeometry().isValid() ? normalGeometry() : geometry();
    SaveFormPlacement(*store_, u"MainForm"_s, placement);
    store_->sync();
}

void MainWindow::RunStartupDialogs() {
    // The timer is stopped because activation may have restarted it after the timeout was queued.
    dialogsTimer_->stop();
    const bool firstRun = wizard_->Settings().isFirstExecute;
    if (const std::optional<QUrl> welcome = wizard_->TakeWelcomePage(store_.get())) OpenAddress(*welcome);
    RunStartupServices(MakeServicesContext(store_.get()), this, firstRun);
}

// ---------------------------------------------------------------- pages

int MainWindow::CurrentPage() const { return stack_->currentIndex(); }

// Every wizard question and its answer pass through here. A cancel that is still in progress shows
// the wait cursor until a scan or restore end handler unsets it. The buttons are refreshed because
// an answer can change the wizard's state.
void MainWindow::Ask(std::optional<Question> question) {
    AskThrough(std::move(question));
    if (wizard_->Cancelling()) setCursor(Qt::WaitCursor);
    UpdateWizardButtons();
}

// Switches the stack to the wizard's page and reports the old page closed and the new one opened.
// It does nothing when the stack is already there, so it can be called repeatedly.
void MainWindow::ShowPage() {
    const int page = wizard_->Page();
    if (page == CurrentPage()) return;
    UsageReporter& reporter = UsageReporter::Instance();
    reporter.SendCloseWindow(stack_->currentWidget()->objectName());
    stack_->setCurrentIndex(page);
    reporter.SendOpenWindow(stack_->currentWidget()->objectName());
    FocusPage(page);
}

void MainWindow::FocusPage(int page) {
    // Where the keyboard starts on each page: Enter then does what the page is for.
    switch (page) {
    case PageWelcome: welcomePage_->StartButton()->setFocus(); break;
    case PageSelectDrive: drivePage_->List()->setFocus(); break;
    case PageMode: modePage_->FastButton()->setFocus(); break;
    case PageOptions: optionsPage_->GroupBox(FormatGroup::Images)->setFocus(); break;
    case PageResults: resultsPage_->List()->setFocus(); break;
    case PageSelectPath: targetPage_->Button(1)->setFocus(); break;
    case PageFinal: finalPage_->OpenButton()->setFocus(); break;
    default: next_->setFocus(); break;
    }
}

// ShowPage runs first, so every per-page step below acts on the page now visible.
void MainWindow::PageEntered(int page, bool back) {
    ShowPage();
    switch (page) {
    case PageSelectDrive:
        resultsPage_->Clear();
        FillDriveList();
        // The scroll offset saved when Next left the drive page is restored only when coming back.
        // A forward entry starts at the position the refill leaves.
        if (back) drivePage_->SetScrollPosition(scrollPosY_);
        drivePage_->List()->setFocus();
        break;
    case PageOptions:
        // The options page is initialised only on a forward entry, so choices kept by going back
        // are not reset.
        if (!back) optionsPage_->Enter();
        break;
    case PageProgress:
        progressPage_->Notice()->setVisible(false);
        progressPage_->Reset();
        resultsPage_->Clear();
        WriteLog(u"Начинаем сканирование"_s);
        break;
    case PageSaving:
        savingPage_->Reset();
        break;
    default:
        break;
    }
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
}

void MainWindow::UpdateWizardButtons() {
    // The controller decides the bar's state. It is told whether the results list has a current
    // entry, which is presumably what the Preview button needs.
    const ButtonBar bar = wizard_->Buttons(resultsPage_->CurrentEntry() >= 0);
    bar_->Render(bar);
    header_->CloseButton()->setEnabled(bar.headerCloseEnabled);
    steps_->SetSteps(wizard_->Steps());
}

void MainWindow::FillDriveList() {
    const WizardController::DriveOffer offer = wizard_->OfferDrives();
    // Fill's returned device is not used here. The current choice comes from offer.selected.
    drivePage_->Fill(offer.drives, offer.selected);
    drivePage_->ShowNoAccessNotice(offer.unreadableDevices);
}

bool MainWindow::AddSource(const QString& path) {
    // An empty path comes from a cancelled file dialog, so it is rejected without a message.
    if (path.isEmpty()) return false;
    switch (wizard_->AddSource(path)) {
    case WizardController::SourceAdded::NoAccess:
        Ask(Notice(wizard_->NoAccessText(QFileInfo(path).absoluteFilePath())));
        return false;
    case WizardController::SourceAdded::NotADisk:
        Ask(Notice(FormatText(Str(StringId::MSG_NOT_A_DISK), {path})));
        return false;
    case WizardController::SourceAdded::Added:
        break;
    }
    // Off the drive page the list is not rebuilt; entering that page runs FillDriveList anyway.
    if (CurrentPage() == PageSelectDrive) {
        FillDriveList();
        UpdateWizardButtons();
    }
    return true;
}

void MainWindow::ActivateFromOtherInstance(const QString& source) {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    // Another instance's source is taken only when the controller accepts handed sources at this
    // point. The window is raised in either case.
    if (source.isEmpty() || !wizard_->AcceptsHandedSource()) return;
    if (AddSource(source) && CurrentPage() != PageSelectDrive) wizard_->ShowDrives();
}

// ---------------------------------------------------------------- input

void MainWindow::ButtonNextClick() {
    // A disabled Next button's own click is ignored. Calls from the start button, a double-click,
    // Enter or the imaging handler still go through.
    if (!next_->isEnabled() && sender() == next_) return;
    // The scroll offset is saved before leaving, so PageEntered can restore it when Back returns
    // here.
    if (CurrentPage() == PageSelectDrive) scrollPosY_ = drivePage_->ScrollPosition();
    Ask(wizard_->PressNext(optionsPage_->Formats(), optionsPage_->Size()));
}

void MainWindow::ButtonBackClick() {
    if (!back_->isVisible()) return;
    Ask(wizard_->PressBack());
}

// The third button has two roles. On the final page it starts a new search after resetting the
// target choice to 0. On the results page it opens the modal preview, but only with a current
// entry.
void MainWindow::ButtonPreviewClick() {
    const int page = CurrentPage();
    if (page == PageFinal) {
        targetPage_->Press(0);
        wizard_->NewSearch();
        return;
    }
    if (page != PageResults || resultsPage_->CurrentEntry() < 0) return;
    ScanController& controller = wizard_->Scan();
    // Whether the preview uses FAT-style names depends on the scanned file system and the mode of
    // the last scan.
    const bool fatNames = WizardController::PreviewUsesFatNames(controller.FileSystemKind(), controller.LastMode());
    ResultsPreviewHost host(*resultsPage_, wizard_->Found(), controller.engine(), wizard_->AppFolder(),
                            fatNames, &wizard_->Gate());
    TFormPreview preview(host, this);
    preview.exec();
}

void MainWindow::MakeImageFirst() {
    // Imaging needs a selected disk. The folder chooser can be injected like the file chooser.
    if (SelectedDisk().isEmpty()) return;
    const QString folder = folderChooser_ ? folderChooser_()
                                          : QFileDialog::getExistingDirectory(this, Str(StringId::CAPTION_IMAGE_FOLDER),
                                                                              QDir::homePath());
    Ask(wizard_->ImageFirst(folder, QDate::currentDate()));
}

void MainWindow::PrepareRestoreTarget(int target) {
    // The pressed target is shown before any folder dialog or question.
    targetPage_->Press(target);
    const auto chosen = static_cast<RestoreTarget>(target);
    QString folder;
    // Only the folder target asks for a folder. The other targets pass an empty string.
    if (chosen == RestoreTarget::Folder)
        folder = folderChooser_ ? folderChooser_()
                                : QFileDialog::getExistingDirectory(this, Str(StringId::CAPTION_SELECT_FOLDER), QString(),
                                                                    QFileDialog::ShowDirsOnly);
    Ask(wizard_->PressTarget(chosen, folder, QDate::currentDate()));
    // A target given up (no folder, or No to writing onto the source) is released.
    if (CurrentPage() == PageSelectPath && wizard_->Page() == PageSelectPath)
        targetPage_->Press(static_cast<int>(wizard_->Target()));
}

// ---------------------------------------------------------------- scan

void MainWindow::OnScanEnded(const WizardController::ScanVerdict& verdict) {
    // This clears the wait cursor that Ask set while a cancel was in progress.
    unsetCursor();
    using Kind = WizardController::ScanVerdict::Kind;
    if (verdict.gaugeFull) progressPage_->Gauge()->setValue(100);
    switch (verdict.kind) {
    case Kind::Results:
        ShowResults(verdict.outcome);
        break;
    case Kind::Options:
        // The options verdict returns to the page the controller now names. The progress gauge is
        // reset only when the verdict asks for it.
        ShowPage();
        if (verdict.resetProgress) progressPage_->Reset();
        break;
    case Kind::OfferFullScan:
        break;
    }
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
    // The verdict's question is asked after the page and buttons are updated, so it appears over
    // the final state. scanFinished is emitted only after it is answered.
    Ask(wizard_->VerdictQuestion(verdict));
    emit scanFinished();
}

void MainWindow::ShowResults(const ScanOutcome& outcome) {
    progressPage_->Notice()->setVisible(true);
    Catalogue& catalogue = wizard_->Found();
    // A std::exception from filling the results (the log marks it as during sorting) is logged,
    // not rethrown, so the window still switches to the results page.
    try {
        resultsPage_->ShowScan(catalogue, outcome, HiddenFilesText(outcome.hidden),
                               FilterCaption(optionsPage_->Formats(), optionsPage_->Size()));
    } catch (const std::exception& error) {
        WriteLog(u"EXCEPT на сортировке "_s + u"std::exception "_s + QString::fromLocal8Bit(error.what()));
    }
    // After a refilter, the search text saved by Refilter is put back and the search is applied at
    // once rather than waiting for the edit's timer. The saved text is cleared in every case, so
    // it is used only once.
    if (outcome.request.refilter && !refilterSearch_.trimmed().isEmpty()) {
        resultsPage_->SearchEdit()->setText(refilterSearch_);
        resultsPage_->SearchTimerFired();
    }
    refilterSearch_.clear();
    ShowPage();
    UpdateWizardButtons();
    resultsPage_->List()->setFocus();
}

void MainWindow::Refilter() {
    // Refiltering is refused while a scan runs, and so is opening the filter dialog below.
    if (wizard_->ScanRunning()) return;
    WriteLog(u"Перефильтрация"_s);
    const QString search = resultsPage_->SearchEdit()->text();
    const int entries = wizard_->Found().CatalogueCount();
    resultsPage_->Clear();
    resultsPage_->ShowWaiting(entries);
    // The search text is kept because Clear has just emptied the results page. ShowResults
    // restores it when an outcome marked as a refilter comes back.
    refilterSearch_ = search;
    wizard_->StartRefilter(optionsPage_->Formats(), optionsPage_->Size(), resultsPage_->View());
}

void MainWindow::OpenFilterDialog() {
    if (wizard_->ScanRunning()) return;
    auto* dialog = new TFormFiltr(optionsPage_->Formats(), optionsPage_->Size(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog's choices are copied to the options page before Refilter reads them from there.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        optionsPage_->SetFormats(dialog->Formats());
        SetSizeChoice(*optionsPage_, dialog->Size());
        Refilter();
    });
    connect(dialog, &QDialog::finished, this, [this] { resultsPage_->List()->setFocus(); });
    dialog->open();
}

void MainWindow::OpenSettingsDialog() {
    auto* dialog = new TFormSettings(wizard_->TempRoot(), wizard_->Settings().checkAll, this);
    dialog->SetContentNames(wizard_->Settings().contentNames);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (folderChooser_) dialog->SetFolderChooser(folderChooser_);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // Written to the settings store when the program ends.
        Ask(wizard_->ChangeSettings(dialog->TempDir(), dialog->CheckAll(), dialog->ContentNames(),
                                    QDate::currentDate(), dialog->OnSourceConfirmed()));
    });
    dialog->open();
}

// ---------------------------------------------------------------- restore

void MainWindow::OnRestoreCancelled() {
    unsetCursor();
    savingPage_->Reset();
    ShowPage();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
    emit restoreFinished();
}

void MainWindow::ShowFinish(const WizardController::FinishStep& step) {
    // For the FTP/DVD page the summary and the open button's state are left as they are, and
    // Delivered sets them once delivery ends. The button caption is updated in every case.
    if (step.page != PageFTPDVD) {
        finalPage_->Result()->setText(step.summary);
        finalPage_->OpenButton()->setEnabled(true);
    }
    finalPage_->OpenButton()->setText(Str(step.openCaption));
    finalPage_->OpenButton()->setAccessibleName(finalPage_->OpenButton()->text());
    ShowPage();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
    Ask(step.notice);
}

void MainWindow::Delivered(const QString& where, const QString& summary) {
    // The open button is enabled only when there is a place to open.
    finalPage_->OpenButton()->setEnabled(!where.isEmpty());
    finalPage_->Result()->setText(summary);
    ShowPage();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
}

void MainWindow::OpenRestFolder() {
    const QUrl url = wizard_->OpenRestFolder();
    // An empty URL means there is nothing to open.
    if (!url.isEmpty()) OpenAddress(url);
}

// ---------------------------------------------------------------- window

void MainWindow::closeEvent(QCloseEvent* event) {
    // The controller may ask the user first. The close goes ahead only if it then says it is
    // closing now; otherwise the event is ignored and the window stays.
    Ask(wizard_->RequestClose());
    if (!wizard_->ClosingNow()) {
        event->ignore();
        return;
    }
    UsageReporter::Instance().SendCloseWindow(stack_->currentWidget()->objectName());
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    // Events can come while the window is still being built.
    if (!finalPage_) return QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) dialogsTimer_->start();
    if (event->type() == QEvent::WindowStateChange) header_->ShowMaximized(isMaximized());
    if (event->type() == QEvent::LanguageChange) Retranslate();
    QWidget::changeEvent(event);
}

void MainWindow::Retranslate() {
    // Texts set from the string table follow the new language.
    header_->ShowMaximized(isMaximized());
    optionsPage_->Retranslate();
    progressPage_->Retranslate();
    savingPage_->Retranslate();
    resultsPage_->Retranslate();
    deliveryPage_->Retranslate();
    // The caption and summary are taken from the controller again, because the texts set earlier
    // came from the string table in the old language.
    finalPage_->OpenButton()->setText(Str(wizard_->FinalOpenCaption()));
    finalPage_->OpenButton()->setAccessibleName(finalPage_->OpenButton()->text());
    if (const std::optional<QString> summary = wizard_->RecountSummary()) finalPage_->Result()->setText(*summary);
    // Drive entries hold texts in the current language, so the list is rebuilt only when it is
    // visible; otherwise the next entry rebuilds it.
    if (CurrentPage() == PageSelectDrive) FillDriveList();
    UpdateWizardButtons();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter acts as Next wherever the focused control has no use for it.
    // A focused button takes Enter as a click, also where Next is hidden
    // (the target page).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget* focus = QApplication::focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focus);
        // Check boxes are excluded, so Enter on one falls through to Next. Buttons in other
        // windows, such as an open dialog, are also left alone.
        if (button && !qobject_cast<QCheckBox*>(focus) && button->isEnabled() && button->window() == this) {
            button->click();
            event->accept();
            return;
        }
        // Next is pressed only when it is both enabled and visible. Otherwise Enter goes to the
        // default handling.
        if (next_->isEnabled() && next_->isVisible()) {
            ButtonNextClick();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vormand::app
