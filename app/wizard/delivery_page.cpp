// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wizard/delivery_page.h"

#include "core/texts/string_table.h"
#include "core/wizard/wizard_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// Sets the object name and the accessible name, and returns the same pointer so creation and
// naming fit in one expression.
template <typename W>
W* Named(W* widget, const QString& name, const QString& accessible) {
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

// A form row's label, named so that a language file reaches it; screen
// readers take the field's name from it, so the field carries none itself.
QLabel* RowLabel(const QString& text, QWidget* field) {
    // The label is parented to the field's parent, so the field must already have one. Its name is
    // "Label" plus the field's name, for example LabelEditFTPHost.
    auto* label = new QLabel(text, field->parentWidget());
    label->setObjectName(u"Label"_s + field->objectName());
    label->setBuddy(field);
    // This clears the accessible name that Edit or Named gave the field. RowLabel must therefore
    // be called after them, or the name comes back.
    field->setAccessibleName(QString());
    return label;
}

QLineEdit* Edit(const QString& name, const QString& accessible, QWidget* parent) {
    return Named(new QLineEdit(parent), name, accessible);
}

// Ports: digits only, at most 8 of them.
void DigitsOnly(QLineEdit* edit) {
    edit->setMaxLength(8);
    // The pattern takes zero to eight digits, so an empty field is allowed: "2121" is accepted and
    // "21a" is refused.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,8}"_s), edit));
}

// A single directory name: "\" and "/" never get in.
void NoSeparators(QLineEdit* edit) {
    // After the C++ escapes the pattern is [^/\\]*, meaning any run of characters without a slash
    // or a backslash.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[^/\\\\]*"_s), edit));
}

// A form no wider than reads well, in the middle of the page.
QHBoxLayout* Centred(QWidget* content, QWidget* page) {
    // The content is reparented to the page. With stretch factor 4 against the two zero-factor
    // stretches, it takes the spare width up to 900 pixels and is centred after that.
    content->setParent(page);
    content->setMaximumWidth(900);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(content, 4);
    row->addStretch();
    return row;
}

}  // namespace

// The four inner pages are inserted in the order FTP settings, upload, disc settings, burn, each
// at the index its constant names.
DeliveryPage::DeliveryPage(QWidget* parent)
    : PageFrame(u"PageFTPDVD"_s, u"LabelFTPDVDTitle"_s, Str(StringId::CAPTION_FTP_TITLE), parent) {
    inner_ = new QStackedWidget(this);
    inner_->setObjectName(u"PageControlFTPDVD"_s);
    upload_ = new ProgressPage(u"PageFTP"_s, u"LabelFTPProgress"_s, u"Передача файлов на FTP-сервер..."_s,
                               u"GaugeUploadFiles"_s, inner_);
    // The transfer log lives on the upload page under its progress, taking the remaining height
    // and at least 120 pixels.
    log_ = Named(new QListWidget(upload_), u"DebugListBox"_s, u"Ход передачи"_s);
    log_->setMinimumHeight(120);
    upload_->Body()->addWidget(log_, 1);
    burn_ = new ProgressPage(u"PageBurn"_s, u"LabelBurnProgress"_s, u"Запись файлов на диск..."_s,
                             u"ProgressBurn"_s, inner_);
    inner_->insertWidget(PageFilesFTP, MakeFtpSettings());
    inner_->insertWidget(PageFTP, upload_);
    inner_->insertWidget(PageFilesDVD, MakeDiscSettings());
    inner_->insertWidget(PageBurn, burn_);
    Body()->addWidget(inner_, 1);
}

QWidget* DeliveryPage::MakeFtpSettings() {
    auto* page = new QWidget(inner_);
    page->setObjectName(u"PageFilesFTP"_s);
    auto* column = new QVBoxLayout(page);
    ftpFiles_ = MakeLabel(u"LabelFTPFilesSize"_s, QString(), "SUBTITLE", page);
    ftpFiles_->setAlignment(Qt::AlignCenter);
    column->addWidget(ftpFiles_);
    auto* show = Named(new QPushButton(u"Посмотреть файлы"_s, page), u"ButtonShowFiles"_s, u"Посмотреть файлы"_s);
    // Both "show files" buttons, here and on the disc page, emit the same showFilesRequested
    // signal.
    connect(show, &QPushButton::clicked, this, &DeliveryPage::showFilesRequested);
    column->addWidget(show, 0, Qt::AlignHCenter);

    auto* groups = new QWidget;
    auto* both = new QHBoxLayout(groups);
    auto* main = new QGroupBox(u"Основные настройки FTP:"_s, groups);
    main->setObjectName(u"GroupFTP"_s);
    auto* form = new QFormLayout(main);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    server_ = Edit(u"EditFTPHost"_s, u"Имя сервера"_s, main);
    port_ = Edit(u"EditFTPPort"_s, u"Порт"_s, main);
    // textEdited fires only when the user types, so ftpServerEdited is not raised by ShowFtpFields
    // filling the server or port.
    for (QLineEdit* field : {server_, port_}) connect(field, &QLineEdit::textEdited, this, &DeliveryPage::ftpServerEdited);
    DigitsOnly(port_);
    // The default port is set before the textChanged connections at the end of this method, so it
    // raises no ftpFieldsEdited; Bind sends the initial values instead.
    port_->setText(u"21"_s);
    user_ = Edit(u"EditFTPName"_s, u"Пользователь"_s, main);
    password_ = Edit(u"EditFTPPassword"_s, u"Пароль"_s, main);
    password_->setEchoMode(QLineEdit::Password);
    savePassword_ = Named(new QCheckBox(u"Запомнить пароль"_s, main), u"CheckBoxPass"_s, u"Запомнить пароль"_s);
    savePassword_->setChecked(true);
    folder_ = Edit(u"EditFTPFolder"_s, u"Каталог на сервере"_s, main);
    NoSeparators(folder_);
    form->addRow(RowLabel(u"Имя сервера:"_s, server_), server_);
    form->addRow(RowLabel(u"Порт: "_s, port_), port_);
    form->addRow(RowLabel(u"Пользователь:"_s, user_), user_);
    form->addRow(RowLabel(u"Пароль:"_s, password_), password_);
    form->addRow(QString(), savePassword_);
    // Hidden until Render sees secretStoreMissing.
    noSecretStore_ = new QLabel(main);
    noSecretStore_->setObjectName(u"LabelNoSecretStore"_s);
    noSecretStore_->setWordWrap(true);
    noSecretStore_->hide();
    form->addRow(QString(), noSecretStore_);
    form->addRow(RowLabel(u"Каталог на сервере:"_s, folder_), folder_);
    both->addWidget(main, 1);

    proxyBox_ = new QGroupBox(groups);
    proxyBox_->setObjectName(u"PanelProxy"_s);
    auto* proxyColumn = new QVBoxLayout(proxyBox_);
    useProxy_ = Named(new QCheckBox(u"Использовать прокси-сервер"_s, proxyBox_), u"CheckBoxProxy"_s,
                      u"Использовать прокси-сервер"_s);
    proxyColumn->addWidget(useProxy_);
    // The proxy form is kept so that EnableProxyFields can find each field's row label.
    auto* proxyForm = proxyForm_ = new QFormLayout;
    proxyForm->setLabelAlignment(Qt::AlignRight);
    proxyForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    proxyHost_ = Edit(u"EditProxyHost"_s, u"Имя прокси-сервера"_s, proxyBox_);
    proxyHost_->setToolTip(u"socks5://имя или http://имя"_s);
    proxyPort_ = Edit(u"EditProxyPort"_s, u"Порт прокси-сервера"_s, proxyBox_);
    DigitsOnly(proxyPort_);
    proxyPort_->setText(u"0"_s);
    proxyUser_ = Edit(u"EditProxyUser"_s, u"Имя пользователя"_s, proxyBox_);
    proxyPassword_ = Edit(u"EditProxyPassword"_s, u"Пароль прокси-сервера"_s, proxyBox_);
    proxyPassword_->setEchoMode(QLineEdit::Password);
    saveProxyPassword_ = Named(new QCheckBox(u"Запомнить пароль"_s, proxyBox_), u"CheckBoxProxyPas"_s,
                               u"Запомнить пароль"_s);
    saveProxyPassword_->setChecked(true);
    proxyForm->addRow(RowLabel(u"Имя сервера:"_s, proxyHost_), proxyHost_);
    proxyForm->addRow(RowLabel(u"Порт: "_s, proxyPort_), proxyPort_);
    proxyForm->addRow(RowLabel(u"Имя пользователя:"_s, proxyUser_), proxyUser_);
    proxyForm->addRow(RowLabel(u"Пароль: "_s, proxyPassword_), proxyPassword_);
    proxyForm->addRow(QString(), saveProxyPassword_);
    proxyColumn->addLayout(proxyForm);
    both->addWidget(proxyBox_, 1);
    column->addLayout(Centred(groups, page));
    column->addStretch();

    // These connections come after every default is set. From now on any change, typed or set by
    // ShowFtpFields, raises ftpFieldsEdited.
    for (QLineEdit* edit : {server_, port_, user_, password_, folder_, proxyHost_, proxyPort_, proxyUser_, proxyPassword_})
        connect(edit, &QLineEdit::textChanged, this, &DeliveryPage::ftpFieldsEdited);
    for (QCheckBox* box : {savePassword_, useProxy_, saveProxyPassword_})
        connect(box, &QCheckBox::toggled, this, &DeliveryPage::ftpFieldsEdited);
    // clicked fires only on a user click, so a setChecked from ShowFtpFields does not copy its
    // value onto the proxy's box.
    connect(savePassword_, &QCheckBox::clicked, this,
            [this](bool checked) { saveProxyPassword_->setChecked(checked); });
    // Turning the proxy on makes its save box follow the main one; turning it off leaves that box
    // as it is.
    connect(useProxy_, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked) saveProxyPassword_->setChecked(savePassword_->isChecked());
        EnableProxyFields();
    });
    // The proxy box starts unchecked, so the proxy fields start disabled.
    EnableProxyFields();
    return page;
}

void DeliveryPage::EnableProxyFields() {
    const bool on = useProxy_->isChecked();
    // The labels of a form row follow their field.
    for (QLineEdit* edit : {proxyHost_, proxyPort_, proxyUser_, proxyPassword_}) {
        edit->setEnabled(on);
        // labelForField returns null for a field without a label, so such a field is skipped.
        if (QWidget* label = proxyForm_->labelForField(edit)) label->setEnabled(on);
    }
    // The save box sits in a row with no label, so only the box itself is switched.
    saveProxyPassword_->setEnabled(on);
}

QWidget* DeliveryPage::MakeDiscSettings() {
    auto* page = new QWidget(inner_);
    page->setObjectName(u"PageFilesDVD"_s);
    auto* column = new QVBoxLayout(page);
    discFiles_ = MakeLabel(u"LabelDVDFileSize"_s, QString(), "SUBTITLE", page);
    discFiles_->setAlignment(Qt::AlignCenter);
    column->addWidget(discFiles_);
    auto* show = Named(new QPushButton(u"Посмотреть файлы"_s, page), u"ButtonShowFilesDVD"_s, u"Посмотреть файлы"_s);
    connect(show, &QPushButton::clicked, this, &DeliveryPage::showFilesRequested);
    column->addWidget(show, 0, Qt::AlignHCenter);

    // The group is created without a parent; Centred parents it to the page below.
    auto* group = new QGroupBox(u"Настройки записи на диск:"_s);
    group->setObjectName(u"GroupDVD"_s);
    auto* form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    devices_ = Named(new QComboBox(group), u"ComboBoxDrives"_s, u"Дисковод"_s);
    speeds_ = Named(new QComboBox(group), u"ComboBoxSpeeds"_s, u"Скорость"_s);
    freeSize_ = MakeLabel(u"LabelFreeSize"_s, QString(), "", group);
    discFolder_ = Edit(u"EditFolderName"_s, u"Каталог на диске"_s, group);
    NoSeparators(discFolder_);
    volume_ = Edit(u"EditVolumeCD"_s, u"Метка диска"_s, group);
    // currentIndexChanged also fires on programmatic changes. discFieldsEdited is raised either
    // way, but while ShowDevices fills the list, fillingDevices_ holds back deviceChosen.
    connect(devices_, &QComboBox::currentIndexChanged, this, [this](int index) {
        emit discFieldsEdited();
        if (!fillingDevices_) emit deviceChosen(index);
    });
    connect(speeds_, &QComboBox::currentTextChanged, this, &DeliveryPage::discFieldsEdited);
    for (QLineEdit* edit : {discFolder_, volume_})
        connect(edit, &QLineEdit::textChanged, this, &DeliveryPage::discFieldsEdited);
    // editingFinished fires on Enter or when the field loses focus, not on each keystroke.
    connect(volume_, &QLineEdit::editingFinished, this, &DeliveryPage::volumeLabelEdited);
    // An ISO 9660 volume id holds 32 characters; the default label has 16.
    volume_->setMaxLength(32);
    form->addRow(RowLabel(u"Дисковод:"_s, devices_), devices_);
    // These three labels are kept so that SetDiscControlsEnabled can grey them out with their
    // fields.
    speedsLabel_ = RowLabel(u"Скорость:"_s, speeds_);
    form->addRow(speedsLabel_, speeds_);
    form->addRow(QString(), freeSize_);
    discFolderLabel_ = RowLabel(u"Каталог на диске:"_s, discFolder_);
    form->addRow(discFolderLabel_, discFolder_);
    volumeLabel_ = RowLabel(u"Метка диска:"_s, volume_);
    form->addRow(volumeLabel_, volume_);
    column->addLayout(Centred(group, page));
    column->addStretch();
    return page;
}

void DeliveryPage::SetDiscControlsEnabled(bool enabled) {
    // The device box is left out here; Render sets its state from devicesEnabled.
    for (QWidget* w : std::initializer_list<QWidget*>{speeds_, speedsLabel_, discFolder_, discFolderLabel_, volume_,
                                                      volumeLabel_})
        w->setEnabled(enabled);
}

void DeliveryPage::AddLogLine(const QString& line) {
    log_->addItem(line);
    // Selecting the last row keeps the newest line in view.
    log_->setCurrentRow(log_->count() - 1);
}

// The session's signals drive the page and the page's signals call the session. Because the
// session is the context object of the lambdas, they are disconnected when it is destroyed.
void DeliveryPage::Bind(DeliverySession& session) {
    DeliverySession* delivery = &session;
    connect(delivery, &DeliverySession::viewChanged, this, &DeliveryPage::Render);
    connect(delivery, &DeliverySession::ftpFieldsLoaded, this, &DeliveryPage::ShowFtpFields);
    connect(delivery, &DeliverySession::passwordsOffered, this, &DeliveryPage::OfferFtpPasswords);
    connect(delivery, &DeliverySession::discNamesLoaded, this, &DeliveryPage::ShowDiscNames);
    connect(delivery, &DeliverySession::volumeLabelShown, this, &DeliveryPage::ShowVolumeLabel);
    connect(delivery, &DeliverySession::transferLogCleared, this, &DeliveryPage::ClearTransferLog);
    connect(delivery, &DeliverySession::transferLogLine, this, &DeliveryPage::AddLogLine);
    // The raw proxy port text goes along as well, since FtpFields converts it with toInt and an
    // empty or bad value would just read as 0.
    connect(this, &DeliveryPage::ftpFieldsEdited, delivery,
            [this, delivery] { delivery->SetFtpFields(FtpFields(), ProxyPortText()); });
    connect(this, &DeliveryPage::discFieldsEdited, delivery, [this, delivery] { delivery->SetDiscFields(DiscFieldsNow()); });
    connect(this, &DeliveryPage::deviceChosen, delivery, &DeliverySession::DeviceChosen);
    connect(this, &DeliveryPage::volumeLabelEdited, delivery, &DeliverySession::LabelEdited);
    connect(this, &DeliveryPage::ftpServerEdited, delivery, &DeliverySession::ServerEdited);
    // The session gets the page's starting values, such as port 21 and proxy port 0, and the page
    // then draws the session's current view.
    delivery->SetFtpFields(FtpFields(), ProxyPortText());
    delivery->SetDiscFields(DiscFieldsNow());
    Render(delivery->View());
}

int DeliveryPage::InnerPage() const { return inner_->currentIndex(); }

void DeliveryPage::SetInnerPage(int page) {
    inner_->setCurrentIndex(page);
    // Pages numbered up to PageFTP get the FTP title and the rest the disc title, so the FTP inner
    // pages must come before the disc ones.
    Title()->setText(Str(page <= PageFTP ? StringId::CAPTION_FTP_TITLE : StringId::CAPTION_DVD_TITLE));
}

// Rebuilds the title in the current language without changing the page.
void DeliveryPage::Retranslate() { SetInnerPage(InnerPage()); }

void DeliveryPage::Render(const DeliveryView& view) {
    // The first call draws everything. Later calls redraw a part only when it differs from shown_,
    // the previous view.
    const bool all = !rendered_;
    rendered_ = true;
    if (all || view.innerPage != shown_.innerPage) SetInnerPage(view.innerPage);
    // Progress is set on every call, whichever page is shown.
    upload_->SetProgress(view.uploadPercent, view.uploadElapsed, view.uploadRemaining);
    burn_->SetProgress(view.burnPercent, view.burnElapsed, view.burnRemaining);
    // A new device list is rebuilt whole. With the same lines, only a moved choice is applied: for
    // example, the view says 2 while the box shows 0, so the box moves to 2 and nothing is
    // refilled.
    if (all || view.deviceLines != shown_.deviceLines)
        ShowDevices(&view.deviceLines, view.device);
    else if (view.device != devices_->currentIndex())
        ShowDevices(nullptr, view.device);
    devices_->setEnabled(view.devicesEnabled);
    if (all || view.speedLines != shown_.speedLines || view.speedReason != shown_.speedReason)
        ShowSpeeds(view.speedLines, view.speedReason);
    // This runs after ShowSpeeds, so its enabled state overrides the setEnabled(true) inside
    // ShowSpeeds.
    SetDiscControlsEnabled(view.discControlsEnabled);
    freeSize_->setText(view.freeSize);
    // The free-space line is hidden while its text is empty.
    freeSize_->setVisible(!view.freeSize.isEmpty());
    ftpFiles_->setText(view.filesSummary);
    discFiles_->setText(view.filesSummary);
    if (all || view.secretStoreMissing != shown_.secretStoreMissing) {
        // The text is refreshed along with the visibility, whenever the flag changes or on the
        // first call.
        noSecretStore_->setText(Str(StringId::CAPTION_NO_SECRET_STORE));
        noSecretStore_->setVisible(view.secretStoreMissing);
    }
    // Kept for the comparisons on the next call.
    shown_ = view;
}

// Texts as shown, untrimmed, including both passwords and every line of the transfer log.
CrashFtpFields DeliveryPage::FtpFieldsShown() const {
    CrashFtpFields f;
    f.host = server_->text();
    f.port = port_->text();
    f.folder = folder_->text();
    f.userName = user_->text();
    f.password = password_->text();
    f.proxyHost = proxyHost_->text();
    f.proxyPort = proxyPort_->text();
    f.proxyUser = proxyUser_->text();
    f.proxyPassword = proxyPassword_->text();
    for (int i = 0; i < log_->count(); ++i) f.log << log_->item(i)->text();
    return f;
}

CrashDiscFields DeliveryPage::DiscFieldsShown() const {
    CrashDiscFields d;
    d.device = devices_->currentText();
    d.speed = speeds_->currentText();
    d.freeSpace = freeSize_->text();
    d.volumeLabel = volume_->text();
    d.folderName = discFolder_->text();
    return d;
}

// Names and addresses are trimmed; the passwords are kept as typed. The digit-only proxy port
// becomes a number, with an empty field giving 0.
FtpSettings DeliveryPage::FtpFields() const {
    FtpSettings s;
    s.host = server_->text().trimmed();
    s.port = port_->text().trimmed();
    s.user = user_->text().trimmed();
    s.password = password_->text();
    s.savePassword = savePassword_->isChecked();
    s.folder = folder_->text().trimmed();
    s.proxyEnabled = useProxy_->isChecked();
    s.proxyHost = proxyHost_->text().trimmed();
    s.proxyPort = proxyPort_->text().toInt();
    s.proxyUser = proxyUser_->text().trimmed();
    s.proxyPassword = proxyPassword_->text();
    s.saveProxyPassword = saveProxyPassword_->isChecked();
    return s;
}

QString DeliveryPage::ProxyPortText() const { return proxyPort_->text(); }

// Each setText raises ftpFieldsEdited, and setting the proxy box runs EnableProxyFields. The
// passwords are cleared so that OfferFtpPasswords can fill them later.
void DeliveryPage::ShowFtpFields(const FtpSettings& s) {
    server_->setText(s.host);
    port_->setText(s.port);
    user_->setText(s.user);
    password_->clear();
    savePassword_->setChecked(s.savePassword);
    folder_->setText(s.folder);
    useProxy_->setChecked(s.proxyEnabled);
    proxyHost_->setText(s.proxyHost);
    // The stored number becomes text, so a proxy port of 0 shows as "0".
    proxyPort_->setText(QString::number(s.proxyPort));
    proxyUser_->setText(s.proxyUser);
    proxyPassword_->clear();
    saveProxyPassword_->setChecked(s.saveProxyPassword);
}

void DeliveryPage::OfferFtpPasswords(const QString& password, const QString& proxyPassword) {
    // The secret store answers late; what the user typed meanwhile stays.
    if (password_->text().isEmpty()) password_->setText(password);
    if (proxyPassword_->text().isEmpty()) proxyPassword_->setText(proxyPassword);
}

void DeliveryPage::ClearTransferLog() { log_->clear(); }

// The device index is -1 while the list is empty. The speed is the shown line, which may be the
// reason line rather than a speed.
DiscFields DeliveryPage::DiscFieldsNow() const {
    DiscFields d;
    d.device = devices_->currentIndex();
    d.volume = volume_->text();
    d.folder = discFolder_->text();
    d.speedLine = speeds_->currentText();
    return d;
}

void DeliveryPage::ShowDiscNames(const QString& volume, const QString& folder) {
    volume_->setText(volume);
    discFolder_->setText(folder);
}

void DeliveryPage::ShowVolumeLabel(const QString& label) {
    // Setting only a changed text spares a field being edited from having its cursor moved to the
    // end.
    if (volume_->text() != label) volume_->setText(label);
}

// fillingDevices_ is raised around the refill so that these programmatic index changes do not
// reach deviceChosen. With current below 0 the box keeps whatever clear and addItems left.
void DeliveryPage::ShowDevices(const QStringList* lines, int current) {
    fillingDevices_ = true;
    if (lines) {
        devices_->clear();
        devices_->addItems(*lines);
    }
    if (current >= 0) devices_->setCurrentIndex(current);
    fillingDevices_ = false;
}

void DeliveryPage::ShowSpeeds(const QStringList& lines, const QString& reason) {
    // The reason replaces the list as its only line. The enabled state is left as it was.
    if (!reason.isEmpty()) {
        speeds_->clear();
        speeds_->addItem(reason);
        return;
    }
    // The previous choice is kept by position. Choosing index 2 and then receiving three lines
    // keeps index 2; receiving two lines falls back to index 0.
    const int remembered = speeds_->currentIndex();
    speeds_->clear();
    // An empty list leaves the box empty and its enabled state unchanged.
    if (lines.isEmpty()) return;
    speeds_->setEnabled(true);
    speeds_->addItems(lines);
    speeds_->setCurrentIndex(remembered >= 0 && remembered < speeds_->count() ? remembered : 0);
}

}  // namespace vormand::app
