#include "app/wizard/delivery_page.h"

#include "core/string_table.h"
#include "core/wizard_rules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

template <typename W>
W* Named(W* widget, const QString& name, const QString& accessible) {
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

// A form row's label, named so that a language file reaches it.
QLabel* FieldLabel(const QString& name, const QString& text, QWidget* field) {
    QLabel* label = MakeLabel(name, text, nullptr, field->parentWidget());
    label->setBuddy(field);
    return label;
}

// A form no wider than reads well, in the middle of the page.
QHBoxLayout* Centred(QFormLayout* form, QWidget* page) {
    auto* box = new QWidget(page);
    box->setMaximumWidth(640);
    box->setLayout(form);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(box, 4);
    row->addStretch();
    return row;
}

}  // namespace

DeliveryPage::DeliveryPage(QWidget* parent)
    : PageFrame(u"PageFTPDVD"_s, u"LabelFTPDVDTitle"_s, Str(StringId::CAPTION_FTP_TITLE), parent) {
    inner_ = new QStackedWidget(this);
    inner_->setObjectName(u"PageControlFTPDVD"_s);
    upload_ = new ProgressPage(u"PageFTP"_s, u"LabelFTPProgress"_s, u"Передача файлов на FTP-сервер..."_s,
                               u"GaugeFTP"_s, inner_);
    burn_ = new ProgressPage(u"PageBurn"_s, u"LabelBurnProgress"_s, u"Запись файлов на диск..."_s,
                             u"GaugeBurn"_s, inner_);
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
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    server_ = Named(new QLineEdit(page), u"EditFTPServer"_s, u"Сервер"_s);
    server_->setPlaceholderText(u"ftp.example.com"_s);
    port_ = Named(new QSpinBox(page), u"SpinEditFTPPort"_s, u"Порт"_s);
    port_->setRange(1, 65535);
    port_->setValue(21);
    user_ = Named(new QLineEdit(page), u"EditFTPUser"_s, u"Имя пользователя"_s);
    password_ = Named(new QLineEdit(page), u"EditFTPPassword"_s, u"Пароль"_s);
    password_->setEchoMode(QLineEdit::Password);
    folder_ = Named(new QLineEdit(page), u"EditFTPFolder"_s, u"Папка на сервере"_s);
    folder_->setText(u"/"_s);
    passive_ = Named(new QCheckBox(u"Пассивный режим"_s, page), u"CheckFTPPassive"_s, u"Пассивный режим"_s);
    passive_->setChecked(true);
    form->addRow(FieldLabel(u"LabelFTPServer"_s, u"Сервер:"_s, server_), server_);
    form->addRow(FieldLabel(u"LabelFTPPort"_s, u"Порт:"_s, port_), port_);
    form->addRow(FieldLabel(u"LabelFTPUser"_s, u"Имя пользователя:"_s, user_), user_);
    form->addRow(FieldLabel(u"LabelFTPPassword"_s, u"Пароль:"_s, password_), password_);
    form->addRow(FieldLabel(u"LabelFTPFolder"_s, u"Папка на сервере:"_s, folder_), folder_);
    form->addRow(QString(), passive_);
    column->addLayout(Centred(form, page));
    auto* show = Named(new QPushButton(u"ПОКАЗАТЬ ФАЙЛЫ"_s, page), u"ButtonShowFiles"_s, u"Показать файлы"_s);

    connect(show, &QPushButton::clicked, this, &DeliveryPage::showFilesRequested);
    column->addWidget(show, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

QWidget* DeliveryPage::MakeDiscSettings() {
    auto* page = new QWidget(inner_);
    page->setObjectName(u"PageFilesDVD"_s);
    auto* column = new QVBoxLayout(page);
    discFiles_ = MakeLabel(u"LabelDVDFileSize"_s, QString(), "SUBTITLE", page);
    discFiles_->setAlignment(Qt::AlignCenter);
    column->addWidget(discFiles_);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    devices_ = Named(new QComboBox(page), u"ComboBoxDevices"_s, u"Устройство записи"_s);
    devices_->addItem(Str(StringId::CAPTION_NO_DEVICES));
    speed_ = Named(new QComboBox(page), u"ComboBoxSpeed"_s, Str(StringId::CAPTION_WRITE_SPEED));
    speed_->addItem(u"Максимальная"_s);
    discLabel_ = Named(new QLineEdit(page), u"EditDiscLabel"_s, u"Метка диска"_s);
    discLabel_->setText(Str(StringId::REG_DEF_CD_FOLDER) + QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    form->addRow(FieldLabel(u"LabelDevices"_s, u"Устройство:"_s, devices_), devices_);
    form->addRow(FieldLabel(u"LabelSpeed"_s, Str(StringId::CAPTION_WRITE_SPEED) + u':', speed_), speed_);
    form->addRow(FieldLabel(u"LabelDiscLabel"_s, u"Метка диска:"_s, discLabel_), discLabel_);
    column->addLayout(Centred(form, page));
    auto* show = Named(new QPushButton(u"ПОКАЗАТЬ ФАЙЛЫ"_s, page), u"ButtonShowFilesDVD"_s, u"Показать файлы"_s);

    connect(show, &QPushButton::clicked, this, &DeliveryPage::showFilesRequested);
    column->addWidget(show, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

int DeliveryPage::InnerPage() const { return inner_->currentIndex(); }

void DeliveryPage::SetInnerPage(int page) {
    inner_->setCurrentIndex(page);
    Title()->setText(Str(page <= PageFTP ? StringId::CAPTION_FTP_TITLE : StringId::CAPTION_DVD_TITLE));
}

void DeliveryPage::Retranslate() {
    SetInnerPage(InnerPage());
    if (devices_->count() == 1 && devices_->itemData(0).isNull()) devices_->setItemText(0, Str(StringId::CAPTION_NO_DEVICES));
    speed_->setAccessibleName(Str(StringId::CAPTION_WRITE_SPEED));
}

void DeliveryPage::SetFilesSummary(const QString& text) {
    ftpFiles_->setText(text);
    discFiles_->setText(text);
}

}  // namespace vormand::app
