// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/main_window.h"

#include "app/controls/image_button.h"
#include "app/controls/image_panel.h"
#include "app/controls/skin.h"
#include "app/dialogs/about_dialog.h"
#include "app/dialogs/filter_dialog.h"
#include "app/dialogs/settings_dialog.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/preview/preview_form.h"
#include "app/preview/preview_host.h"
#include "app/services/update_window.h"
#include "app/services/wizard_services.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/drive_page.h"
#include "app/wizard/imaging_dialog.h"
#include "app/wizard/options_page.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"
#include "app/wizard/step_indicator.h"
#include "app/wizard/window_header.h"
#include "core/support/app_data.h"
#include "core/recovery/file_naming.h"
#include "core/recovery/imager.h"
#include "core/recovery/restore.h"
#include "core/wizard/results_rules.h"
#include "core/texts/texts.h"
#include "core/support/usage_reporter.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

constexpr int kResizeBorder = 6;
constexpr unsigned kStyleQuestion = kMbIconQuestion | kMbYesNo;  // 36

// Arrow glyph of the Next and Back buttons.
QIcon ArrowIcon(bool pointsRight, bool onAccent) {
    const QPixmap arrow = SkinPicture(pointsRight ? u"arrow-right"_s : u"arrow-left"_s, QSize(16, 16), 2.0);
    if (arrow.isNull() || !onAccent) return QIcon(arrow);
    // The accent button is dark: the arrow is drawn in white on it.
    QPixmap white(arrow.size());
    white.setDevicePixelRatio(arrow.devicePixelRatio());
    white.fill(Qt::transparent);
    QPainter p(&white);
    p.drawPixmap(0, 0, arrow);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(white.rect(), Qt::white);
    return QIcon(white);
}

}  // namespace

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

    dialogsTimer_ = new QTimer(this);
    dialogsTimer_->setObjectName(u"TimerDialogs"_s);
    dialogsTimer_->setSingleShot(true);
    dialogsTimer_->setInterval(100);
    connect(dialogsTimer_, &QTimer::timeout, this, &MainWindow::RunStartupDialogs);

    checkSizeTimer_ = new QTimer(this);
    checkSizeTimer_->setObjectName(u"TimerCheckSizeAndCount"_s);
    checkSizeTimer_->setInterval(10000);
    connect(checkSizeTimer_, &QTimer::timeout, this, [this] {
        if (CurrentPage() != PageFTPDVD || (InnerPage() != PageFilesFTP && InnerPage() != PageFilesDVD)) {
            checkSizeTimer_->stop();
            return;
        }
        delivery_->RecountFiles();
    });

    BuildWindow();
    connect(wizard_.get(), &WizardController::scanProgress, progressPage_, &ProgressPage::SetProgress);
    connect(wizard_.get(), &WizardController::scanLoading, this, [this] { progressPage_->Notice()->setVisible(true); });
    connect(wizard_.get(), &WizardController::scanEnded, this, &MainWindow::OnScanEnded);
    connect(wizard_.get(), &WizardController::restoreProgress, savingPage_, &ProgressPage::SetProgress);
    connect(wizard_.get(), &WizardController::restoreEnded, this, [this](const WizardController::FinishStep& step) {
        unsetCursor();
        ShowFinish(step);
        emit restoreFinished();
    });
    connect(wizard_.get(), &WizardController::restoreCancelled, this, &MainWindow::OnRestoreCancelled);
    LocalizeForm(this);
    SetMainWindowForMessages(this);
    LoadSettings();
    ConnectDelivery();

    qApp->installEventFilter(this);
    UsageReporter::Instance().SendOpenWindow(objectName());

    stack_->setCurrentIndex(PageWelcome);
    FocusPage(PageWelcome);
    UsageReporter::Instance().SendOpenWindow(stack_->currentWidget()->objectName());
    if (!options_.source.isEmpty() && AddSource(options_.source)) {
        GoToPage(PageSelectDrive);
        EnterPage(PageSelectDrive);
    }
    UpdateWizardButtons();
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    SaveSettings();
    // The work stops (and is waited for) before its working folder is cleared.
    const QString appFolder = wizard_->AppFolder();
    wizard_.reset();
    if (!appFolder.isEmpty()) ClearFolderFiles(appFolder);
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
    menu_ = BuildMenu();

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
    for (QWidget* page : {static_cast<QWidget*>(welcomePage_), static_cast<QWidget*>(drivePage_),
                          static_cast<QWidget*>(modePage_), static_cast<QWidget*>(optionsPage_),
                          static_cast<QWidget*>(progressPage_), static_cast<QWidget*>(resultsPage_),
                          static_cast<QWidget*>(targetPage_), static_cast<QWidget*>(savingPage_),
                          static_cast<QWidget*>(deliveryPage_), static_cast<QWidget*>(finalPage_)})
        stack_->addWidget(page);
    root->addWidget(stack_, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(u"PanelDown"_s);
    bar->setAttribute(Qt::WA_StyledBackground);
    SetSkinSection(bar, u"BAR"_s);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 10, 20, 18);
    barRow->setSpacing(1);
    auto makeBarButton = [bar](const QString& name) {
        auto* button = new QPushButton(bar);
        button->setObjectName(name);
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize(QSize(16, 16));
        return button;
    };
    third_ = makeBarButton(u"ButtonPreview"_s);

    back_ = makeBarButton(u"ButtonBack"_s);

    back_->setIcon(ArrowIcon(false, false));
    next_ = makeBarButton(u"ButtonNext"_s);
    SetSkinSection(next_, u"BUTTON_ACCENT"_s);
    barRow->addStretch();
    barRow->addWidget(third_);
    barRow->addSpacing(24);
    barRow->addWidget(back_);
    barRow->addWidget(next_);
    barRow->addStretch();
    auto* grip = new QSizeGrip(bar);
    grip->setObjectName(u"SizeGrip"_s);
    grip->setAccessibleName(u"Изменить размер окна"_s);
    barRow->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    root->addWidget(bar);

    connect(next_, &QPushButton::clicked, this, &MainWindow::ButtonNextClick);
    connect(back_, &QPushButton::clicked, this, &MainWindow::ButtonBackClick);
    connect(third_, &QPushButton::clicked, this, &MainWindow::ButtonPreviewClick);

    // Page signals.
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
        const QString path = imageChooser_ ? imageChooser_()
                                           : QFileDialog::getOpenFileName(
                                                 this, Str(StringId::CAPTION_OPEN_IMAGE), QDir::homePath(),
                                                 Str(StringId::CAPTION_IMAGE_FILTER));
        if (!path.isEmpty()) AddSource(path);
    });
    connect(drivePage_, &DrivePage::imageFirstRequested, this, &MainWindow::MakeImageFirst);
    auto chooseMode = [this](bool full) {
        if (!wizard_->ChooseMode(full)) return;
        ShowPage();
        UpdateWizardButtons();
        EnterPage(PageOptions);
        emit pageChanged(CurrentPage());
    };
    connect(modePage_->FastButton(), &QAbstractButton::clicked, this, [chooseMode] { chooseMode(false); });
    connect(modePage_->FullButton(), &QAbstractButton::clicked, this, [chooseMode] { chooseMode(true); });
    connect(resultsPage_, &ResultsPage::currentChanged, this, [this](int entry) {
        if (CurrentPage() == PageResults) third_->setEnabled(entry >= 0);
    });
    connect(resultsPage_, &ResultsPage::previewRequested, this, [this] { ButtonPreviewClick(); });
    connect(resultsPage_, &ResultsPage::filterRequested, this, &MainWindow::OpenFilterDialog);
    connect(resultsPage_, &ResultsPage::filterResetRequested, this, [this] {
        optionsPage_->SetFormats(FormatChoices());
        SizeChoice size = optionsPage_->Size();
        size.item = 0;
        SetSizeChoice(*optionsPage_, size);
        Refilter();
    });
    connect(resultsPage_, &ResultsPage::fullScanRequested, this, [this] {
        if (wizard_->ScanRunning() || Ask(Str(StringId::MSG_QUE_FULL_SCAN)) != kIdYes) return;
        wizard_->StartFullScanFromResults();
        ShowPage();
        UpdateWizardButtons();
        EnterPage(PageProgress);
        emit pageChanged(CurrentPage());
    });
    connect(targetPage_, &TargetPage::targetChosen, this, &MainWindow::PrepareRestoreTarget);
    connect(finalPage_->OpenButton(), &QPushButton::clicked, this, &MainWindow::OpenRestFolder);
    connect(deliveryPage_, &DeliveryPage::showFilesRequested, this, &MainWindow::OpenRestFolder);
    connect(stack_, &QStackedWidget::currentChanged, this, [this] { UpdateWizardButtons(); });
}

QMenu* MainWindow::BuildMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(u"PopupMenuMain"_s);
    menu->setAccessibleName(u"Главное меню"_s);
    auto add = [this, menu](const QString& name, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(u"PItem_Site"_s, u"Сайт программы"_s, [this] { OpenUrl(Link(u"UrlSite"_s, StringId::URL_SITE)); });
    add(u"PItem_Help"_s, u"Онлайн-справка"_s, [this] { OpenUrl(Link(u"UrlHelp"_s, StringId::URL_TUTORIAL)); });
    add(u"PItem_Support"_s, u"Техническая поддержка"_s,
        [this] { OpenUrl(Link(u"UrlSupport"_s, StringId::URL_SUPPORT)); });
    menu->addSeparator();
    add(u"PItem_Updates"_s, u"Проверить обновления"_s, [this] {
        WriteLog(u"Проверяем обновленьки"_s);
        CheckForUpdatesFromMenu(MakeServicesContext(store_.get()), this);
    });
    add(u"PItem_Settings"_s, u"Настройки программы"_s, [this] { OpenSettingsDialog(); });
    add(u"PItem_About"_s, u"О программе"_s, [this] {
        // Window-modal without a nested event loop.
        auto* about = new TFormAbout(ReadProductAddresses(store_.get()), this);
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->SetUrlOpener([this](const QUrl& url) {
            OpenUrl(url);
            return true;
        });
        about->open();
    });
    menu->addSeparator();
    add(u"PItem_Exit"_s, u"Выход"_s, [this] { close(); });
    return menu;
}

// ---------------------------------------------------------------- settings

void MainWindow::LoadSettings() {
    store_ = OpenSettings(options_.settingsFile);
    wizard_->LoadSettings(*store_, QDate::currentDate());
    const MainSettings& settings = wizard_->Settings();
    resultsPage_->ChooseView(settings.view);
    resultsPage_->ChooseSort(settings.sort);
    resultsPage_->SetDescending(settings.sortDirection != 0);
    // A window stored on a screen that is gone comes back on the primary one.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens << screen->availableGeometry();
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
    placement.geometry = normalGeometry().isValid() ? normalGeometry() : geometry();
    SaveFormPlacement(*store_, u"MainForm"_s, placement);
    store_->sync();
}

QUrl MainWindow::Link(const QString& key, StringId fallback) const {
    return WizardController::StoredLink(store_.get(), key, fallback);
}

void MainWindow::OpenUrl(const QUrl& url) {
    if (WizardController::MayOpen(url)) QDesktopServices::openUrl(url);
}

void MainWindow::RunStartupDialogs() {
    dialogsTimer_->stop();
    MainSettings& settings = wizard_->Settings();
    const bool firstRun = settings.isFirstExecute;
    if (settings.isFirstExecute) {
        settings.isFirstExecute = false;
        OpenUrl(Link(u"UrlWelcome"_s, StringId::URL_WELCOME));
    }
    WriteLog(u"Показ диалогов начало"_s);
    RunStartupServices(MakeServicesContext(store_.get()), this, firstRun);
    WriteLog(u"Показ диалогов - конец"_s);
}

// ---------------------------------------------------------------- messages

int MainWindow::Ask(const QString& text) { return ShowMessageBox(text, kStyleQuestion); }

void MainWindow::Inform(const QString& text) { ShowMessageBox(text, kMbIconInformation); }

// ---------------------------------------------------------------- pages

int MainWindow::CurrentPage() const { return stack_->currentIndex(); }

int MainWindow::InnerPage() const { return delivery_ ? delivery_->InnerPage() : int(PageFilesFTP); }

void MainWindow::SyncInnerPage() {
    if (delivery_) wizard_->SetInnerPage(delivery_->InnerPage());
}

void MainWindow::GoToPage(int page) {
    wizard_->GoTo(page);
    ShowPage();
}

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

void MainWindow::UpdateWizardButtons() {
    SyncInnerPage();
    DeliveryFacts delivery;
    if (delivery_) {
        delivery.uploading = delivery_->Uploading();
        delivery.burning = delivery_->Burning();
        delivery.discReady = delivery_->DiscReady();
    }
    const ButtonBar bar = wizard_->Buttons(delivery, resultsPage_->CurrentEntry() >= 0);
    back_->setVisible(bar.backVisible);
    back_->setText(Str(StringId::CAPTION_BACK));
    back_->setAccessibleName(back_->text());
    back_->setFixedWidth(144);
    next_->setText(Str(bar.nextText));
    next_->setAccessibleName(next_->text());
    // Forward steps carry the arrow; actions (scan, cancel, restore) none.
    next_->setIcon(bar.glyphRight ? ArrowIcon(true, true) : QIcon());
    next_->setLayoutDirection(bar.glyphRight ? Qt::RightToLeft : Qt::LeftToRight);
    next_->setEnabled(bar.nextEnabled);
    next_->setFixedWidth(bar.nextWidth);
    third_->setVisible(bar.thirdVisible);
    third_->setText(Str(bar.thirdText));
    third_->setAccessibleName(third_->text());
    third_->setFixedWidth(bar.thirdWidth);
    third_->setEnabled(bar.thirdEnabled);
    header_->CloseButton()->setEnabled(bar.headerCloseEnabled);
    steps_->SetSteps(wizard_->Steps());
}

void MainWindow::FillDriveList() {
    const WizardController::DriveOffer offer = wizard_->OfferDrives();
    drivePage_->Fill(offer.drives, offer.selected);
    drivePage_->ShowNoAccessNotice(offer.unreadableDevices);
    next_->setEnabled(true);
}

bool MainWindow::AddSource(const QString& path) {
    if (path.isEmpty()) return false;
    switch (wizard_->AddSource(path)) {
    case WizardController::SourceAdded::NoAccess:
        Inform(wizard_->NoAccessText(QFileInfo(path).absoluteFilePath()));
        return false;
    case WizardController::SourceAdded::NotADisk:
        Inform(FormatText(Str(StringId::MSG_NOT_A_DISK), {path}));
        return false;
    case WizardController::SourceAdded::Added:
        break;
    }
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
    if (source.isEmpty() || !wizard_->AcceptsHandedSource()) return;
    if (!AddSource(source)) return;
    if (CurrentPage() != PageSelectDrive) {
        GoToPage(PageSelectDrive);
        EnterPage(PageSelectDrive);
        UpdateWizardButtons();
    }
}

void MainWindow::EnterPage(int page) {
    switch (page) {
    case PageSelectDrive:
        wizard_->CloseEngine();
        resultsPage_->Clear();
        FillDriveList();
        drivePage_->List()->setFocus();
        break;
    case PageOptions:
        optionsPage_->Enter();
        break;
    case PageProgress:
        StartScan(wizard_->FullScan() ? ScanMode::Full : ScanMode::Fast);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- Next / Back

void MainWindow::ButtonNextClick() {
    if (!next_->isEnabled() && sender() == next_) return;
    const int page = CurrentPage();
    if (page == PageSelectDrive) scrollPosY_ = drivePage_->ScrollPosition();
    SyncInnerPage();

    NextFacts facts;
    if (page == PageOptions) facts.anyFormatChecked = !optionsPage_->Formats().NoneChecked();
    if (page == PageResults) facts.anyFileMarked = wizard_->Found().CountMarked() > 0;
    facts.burning = delivery_->Burning();

    using Kind = NextGuard::Kind;
    const NextGuard guard = wizard_->GuardOnNext(facts);
    switch (guard.kind) {
    case Kind::None:
        break;
    case Kind::Question:
        if (Ask(Str(*guard.message)) != kIdYes) return;
        break;
    case Kind::Information:
        Inform(Str(*guard.message));
        return;
    case Kind::CancelScan:
        // The scan may end while the question is up: the answer counts
        // only for a scan still running on this page.
        if (wizard_->ScanRunning() && Ask(Str(*guard.message)) == kIdYes && CurrentPage() == page &&
            wizard_->CancelScan()) {
            setCursor(Qt::WaitCursor);
            next_->setEnabled(false);
        }
        return;
    case Kind::CancelRestore:
        if (wizard_->RestoreRunning() && Ask(Str(*guard.message)) == kIdYes && CurrentPage() == page &&
            wizard_->CancelRestore()) {
            setCursor(Qt::WaitCursor);
            savingPage_->Reset();
            next_->setEnabled(false);
        }
        return;
    case Kind::StopBurn:
    case Kind::Delivery:
        DeliveryNext();
        return;
    case Kind::Close:
        close();
        return;
    }

    if (page == PageSelectDrive && !SourceIsReadable()) return;
    const std::optional<int> target = wizard_->Next();
    if (!target) return;
    ShowPage();
    UpdateWizardButtons();
    EnterPage(*target);
    emit pageChanged(CurrentPage());
}

void MainWindow::MakeImageFirst() {
    const QString source = SelectedDisk();
    if (source.isEmpty()) return;
    const QString folder = folderChooser_ ? folderChooser_()
                                          : QFileDialog::getExistingDirectory(this, Str(StringId::CAPTION_IMAGE_FOLDER),
                                                                              QDir::homePath());
    if (folder.isEmpty()) return;
    const std::optional<DriveInfo> drive = Drives().Describe(source);
    const QString image =
        QDir(folder).filePath(ImageFileName(drive ? drive->label : QString(), source, QDate::currentDate()));
    ImagingOptions imaging;
    switch (ImageTargetVerdict(image, source)) {
    case GateVerdict::Refuse: Inform(FormatText(Str(StringId::MSG_IMAGE_ON_SOURCE), {folder, source})); return;
    case GateVerdict::Ask:
        if (ShowMessageBox(Str(kRestoreOnSourceQuestion), kMbIconWarning | kMbYesNo | kMbDefButton2) != kIdYes) return;
        imaging.targetConfirmed = true;
        break;
    case GateVerdict::Write: break;
    }
    auto* dialog = new TFormImaging(source, image, imaging, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &TFormImaging::imageReady, this, [this](const QString& path, const ImagingResult& result) {
        if (result.progress.bad > 0)
            Inform(FormatText(Str(StringId::MSG_IMAGE_UNREAD), {path, SizeToText(result.progress.bad),
                                                                QString::number(result.progress.errorAreas)}));
        if (AddSource(path) && CurrentPage() == PageSelectDrive) ButtonNextClick();
    });
    connect(dialog, &TFormImaging::imageFailed, this, [this](const QString& message) {
        if (!message.isEmpty()) Inform(message);
    });
    dialog->Start();
}

bool MainWindow::SourceIsReadable() {
    switch (wizard_->CheckSelectedSource()) {
    case WizardController::SourceCheck::Readable:
        return true;
    case WizardController::SourceCheck::NoAccess:
        Inform(wizard_->NoAccessText(SelectedDisk()));
        return false;
    case WizardController::SourceCheck::Vanished:
        FillDriveList();
        UpdateWizardButtons();
        return false;
    }
    return false;
}

void MainWindow::ButtonBackClick() {
    if (!back_->isVisible()) return;
    SyncInnerPage();
    if (const std::optional<StringId> question = wizard_->BackQuestion(); question && Ask(Str(*question)) != kIdYes)
        return;
    ApplyBack();
}

void MainWindow::ApplyBack() {
    const std::optional<WizardController::BackStep> step = wizard_->Back();
    if (!step) return;
    if (step->leaveDelivery) {
        checkSizeTimer_->stop();
        delivery_->Leave();
    }
    ShowPage();
    if (step->enterDrivePage) {
        EnterPage(PageSelectDrive);
        drivePage_->SetScrollPosition(scrollPosY_);
    }
    if (step->page == PageMode) modePage_->FastButton()->setFocus();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
}

void MainWindow::ButtonPreviewClick() {
    const int page = CurrentPage();
    if (page == PageFinal) {
        wizard_->NewSearch();
        targetPage_->Press(0);
        ShowPage();
        UpdateWizardButtons();
        emit pageChanged(CurrentPage());
        return;
    }
    if (page != PageResults) return;
    if (resultsPage_->CurrentEntry() < 0) return;
    ScanController& controller = wizard_->Scan();
    const bool fatNames = WizardController::PreviewUsesFatNames(controller.FileSystemKind(), controller.LastMode());
    ResultsPreviewHost host(*resultsPage_, wizard_->Found(), controller.engine(), wizard_->AppFolder(),
                            fatNames, &wizard_->Gate());
    TFormPreview preview(host, this);
    preview.exec();
}

// ---------------------------------------------------------------- scan

void MainWindow::StartScan(ScanMode mode) {
    progressPage_->Notice()->setVisible(false);
    progressPage_->Reset();
    WriteLog(u"Начинаем сканирование"_s);
    resultsPage_->Clear();
    wizard_->StartScan(mode, optionsPage_->Formats(), optionsPage_->Size());
    next_->setEnabled(true);
}

void MainWindow::OnScanEnded(const WizardController::ScanVerdict& verdict) {
    unsetCursor();
    using Kind = WizardController::ScanVerdict::Kind;
    if (verdict.gaugeFull) progressPage_->Gauge()->setValue(100);
    switch (verdict.kind) {
    case Kind::Results:
        ShowResults(verdict.outcome);
        if (verdict.message) Inform(*verdict.message);
        break;
    case Kind::Options:
        if (verdict.message) Inform(*verdict.message);
        ShowPage();
        if (verdict.resetProgress) progressPage_->Reset();
        break;
    case Kind::OfferFullScan: {
        const bool yes = Ask(*verdict.message) == kIdYes;
        wizard_->FullScanOffered(yes);
        if (yes) {
            StartScan(ScanMode::Full);
            emit scanFinished();
            return;
        }
        ShowPage();
        break;
    }
    }
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
    emit scanFinished();
}

void MainWindow::ShowResults(const ScanOutcome& outcome) {
    progressPage_->Notice()->setVisible(true);
    WriteLog(u"Сброс поиска"_s);
    WriteLog(u"Сброс поиска E"_s);
    WriteLog(u"Сканирование завершено, переходим к сортировкам..."_s);
    Catalogue& catalogue = wizard_->Found();
    try {
        resultsPage_->ShowScan(catalogue, outcome, HiddenFilesText(outcome.hidden),
                               FilterCaption(optionsPage_->Formats(), optionsPage_->Size()));
    } catch (const std::exception& error) {
        WriteLog(u"EXCEPT на сортировке "_s + u"std::exception "_s + QString::fromLocal8Bit(error.what()));
    }
    WriteLog(u"Сортировка завершена"_s);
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
    if (wizard_->ScanRunning()) return;
    WriteLog(u"Перефильтрация"_s);
    const QString search = resultsPage_->SearchEdit()->text();
    const int entries = wizard_->Found().CatalogueCount();
    resultsPage_->Clear();
    resultsPage_->ShowWaiting(entries);
    refilterSearch_ = search;
    wizard_->StartRefilter(optionsPage_->Formats(), optionsPage_->Size(), resultsPage_->View());
}

void MainWindow::OpenFilterDialog() {
    if (wizard_->ScanRunning()) return;
    auto* dialog = new TFormFiltr(optionsPage_->Formats(), optionsPage_->Size(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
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
        wizard_->ChangeSettings(dialog->TempDir(), dialog->CheckAll(), dialog->ContentNames(), QDate::currentDate());
    });
    dialog->open();
}

// ---------------------------------------------------------------- restore

void MainWindow::PrepareRestoreTarget(int target) {
    using Kind = WizardController::TargetStep::Kind;
    targetPage_->Press(target);
    const auto chosen = static_cast<RestoreTarget>(target);
    QString folder;
    if (chosen == RestoreTarget::Folder)
        folder = folderChooser_ ? folderChooser_()
                                : QFileDialog::getExistingDirectory(this, Str(StringId::CAPTION_SELECT_FOLDER), QString(),
                                                                    QFileDialog::ShowDirsOnly);
    const QDate today = QDate::currentDate();
    WizardController::TargetStep step = wizard_->ChooseTarget(chosen, folder, false, today);
    if (step.kind == Kind::AskOnSource) {
        // Nothing is written there before the answer; default No.
        if (ShowMessageBox(step.message, kMbIconWarning | kMbYesNo | kMbDefButton2) != kIdYes) return;
        step = wizard_->ChooseTarget(chosen, folder, true, today);
    }
    switch (step.kind) {
    case Kind::Cancelled:
        targetPage_->Press(0);
        return;
    case Kind::AskOnSource:
        return;
    case Kind::Inform:
        UpdateWizardButtons();
        Inform(step.message);
        return;
    case Kind::Restore: {
        ShowPage();
        savingPage_->Reset();
        UpdateWizardButtons();
        emit pageChanged(CurrentPage());
        wizard_->StartRestore(step.options);
        return;
    }
    case Kind::Deliver:
        UpdateWizardButtons();
        ShowFinish(wizard_->RestoreFinished(false));
        return;
    }
}

void MainWindow::OnRestoreCancelled() {
    unsetCursor();
    savingPage_->Reset();
    ShowPage();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
    emit restoreFinished();
}

void MainWindow::ShowFinish(const WizardController::FinishStep& step) {
    if (step.page == PageFTPDVD) {
        delivery_->Enter(wizard_->Target() == RestoreTarget::Disc ? DeliveryKind::Disc : DeliveryKind::Ftp,
                         wizard_->RestFolder());
    } else {
        finalPage_->Result()->setText(step.summary);
        finalPage_->OpenButton()->setEnabled(true);
    }
    finalPage_->OpenButton()->setText(Str(step.openCaption));
    finalPage_->OpenButton()->setAccessibleName(finalPage_->OpenButton()->text());
    ShowPage();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
    if (step.someFilesFailed) Inform(Str(StringId::MSG_FOUND_EMPTY_FILES));
}

void MainWindow::Delivered(const QString& where, const QString& summary) {
    wizard_->Delivered(where);
    finalPage_->OpenButton()->setEnabled(!where.isEmpty());
    finalPage_->Result()->setText(summary);
    ShowPage();
    UpdateWizardButtons();
    emit pageChanged(CurrentPage());
}

void MainWindow::ConnectDelivery() {
    delivery_ = new DeliverySession(store_.get(), this);
    DeliveryPage* page = deliveryPage_;
    connect(delivery_, &DeliverySession::viewChanged, page, &DeliveryPage::Render);
    connect(delivery_, &DeliverySession::ftpFieldsLoaded, page, &DeliveryPage::ShowFtpFields);
    connect(delivery_, &DeliverySession::passwordsOffered, page, &DeliveryPage::OfferFtpPasswords);
    connect(delivery_, &DeliverySession::discNamesLoaded, page, &DeliveryPage::ShowDiscNames);
    connect(delivery_, &DeliverySession::volumeLabelShown, page, &DeliveryPage::ShowVolumeLabel);
    connect(delivery_, &DeliverySession::transferLogCleared, page, &DeliveryPage::ClearTransferLog);
    connect(delivery_, &DeliverySession::transferLogLine, page, &DeliveryPage::AddLogLine);
    connect(delivery_, &DeliverySession::message, this, &MainWindow::Inform);
    // Asked from the top of the event loop, never from inside the session's call.
    connect(delivery_, &DeliverySession::question, this, &MainWindow::AnswerDeliveryQuestion, Qt::QueuedConnection);
    connect(delivery_, &DeliverySession::buttonsChanged, this, &MainWindow::UpdateWizardButtons);
    connect(delivery_, &DeliverySession::delivered, this, &MainWindow::Delivered);
    connect(page, &DeliveryPage::ftpFieldsEdited, this,
            [this, page] { delivery_->SetFtpFields(page->FtpFields(), page->ProxyPortText()); });
    connect(page, &DeliveryPage::discFieldsEdited, this, [this, page] { delivery_->SetDiscFields(page->DiscFieldsNow()); });
    connect(page, &DeliveryPage::deviceChosen, delivery_, &DeliverySession::DeviceChosen);
    connect(page, &DeliveryPage::volumeLabelEdited, delivery_, &DeliverySession::LabelEdited);
    connect(page, &DeliveryPage::ftpServerEdited, delivery_, &DeliverySession::ServerEdited);
    delivery_->SetFtpFields(page->FtpFields(), page->ProxyPortText());
    delivery_->SetDiscFields(page->DiscFieldsNow());
    page->Render(delivery_->View());
}

void MainWindow::AnswerDeliveryQuestion(StringId id) {
    const QString text = Str(id);
    // A password sent in clear can be read on the way: No is the default.
    const bool yes = id == StringId::MSG_FTP_PLAIN_PASSWORD
                         ? ShowMessageBox(text, kMbIconWarning | kMbYesNo | kMbDefButton2) == kIdYes
                         : Ask(text) == kIdYes;
    delivery_->Answer(yes);
}

void MainWindow::DeliveryNext() {
    delivery_->Next();
    UpdateWizardButtons();
}

void MainWindow::OpenRestFolder() {
    const QUrl url = wizard_->RestFolderUrl();
    if (url.isEmpty()) return;
    OpenUrl(url);
    if (CurrentPage() == PageFTPDVD) checkSizeTimer_->start();
}

// ---------------------------------------------------------------- window

void MainWindow::closeEvent(QCloseEvent* event) {
    SyncInnerPage();
    const std::optional<StringId> question = wizard_->CloseQuestion(delivery_->Burning());
    if (question) {
        if (Ask(Str(*question)) != kIdYes) {
            event->ignore();
            return;
        }
        wizard_->Closing(true);
        setCursor(Qt::WaitCursor);
        if (CurrentPage() == PageFTPDVD) delivery_->CancelForClose();
    }
    wizard_->Closing(false);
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
    finalPage_->OpenButton()->setText(Str(wizard_->FinalOpenCaption()));
    finalPage_->OpenButton()->setAccessibleName(finalPage_->OpenButton()->text());
    // After a delivery the final page shows what was sent, not a local folder.
    if (wizard_->RecountsFolder()) {
        const FolderCount count = CountFolderFiles(wizard_->RestFolder());
        finalPage_->Result()->setText(RestoreSummaryText(count.count, count.bytes));
        if (delivery_) delivery_->RecountFiles();
    }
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
        if (button && !qobject_cast<QCheckBox*>(focus) && button->isEnabled() && button->window() == this) {
            button->click();
            event->accept();
            return;
        }
        if (next_->isEnabled() && next_->isVisible()) {
            ButtonNextClick();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The frameless window resizes from its edges like a framed one.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this || isMaximized()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mapFromGlobal(mouse->globalPosition().toPoint());
    Qt::Edges edges;
    if (pos.x() < kResizeBorder) edges |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeBorder) edges |= Qt::RightEdge;
    if (pos.y() < kResizeBorder) edges |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeBorder) edges |= Qt::BottomEdge;
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            setCursor(Qt::SizeHorCursor);
        else if (edges & (Qt::TopEdge | Qt::BottomEdge))
            setCursor(Qt::SizeVerCursor);
        else if (!wizard_->ScanRunning() && !wizard_->RestoreRunning())
            unsetCursor();
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges != Qt::Edges()) {
        if (QWindow* handle = windowHandle(); handle && handle->startSystemResize(edges)) return true;
    }
    return false;
}

}  // namespace vormand::app
