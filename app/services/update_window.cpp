// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/update_window.h"

#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "core/support/version.h"
#include "core/support/app_data.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <vector>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// The update list download is capped at 64 KiB.
constexpr qint64 kListLimit = 64 * 1024;

QLabel* Label(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Texts from the server are shown as they are, never as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* Button(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The update windows still open: a check is not started twice, and the
// menu's window replaces the one before it.
std::vector<QPointer<TFormUpdate>>& OpenWindows() {
    static std::vector<QPointer<TFormUpdate>> windows;
    // Each call first drops entries whose window was destroyed (the QPointer turned null), so
    // callers only ever see live windows.
    std::erase_if(windows, [](const QPointer<TFormUpdate>& window) { return window.isNull(); });
    return windows;
}

TFormUpdate* Track(TFormUpdate* window) {
    OpenWindows().emplace_back(window);
    return window;
}

}  // namespace

// The dialog holds two panels. The check panel shows first; the client panel appears only when
// ShowResult finds a newer version.
TFormUpdate::TFormUpdate(ServicesContext context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName(u"FormUpdate"_s);
    setWindowTitle(u"Обновление"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);

    panelCheck_ = new QWidget(this);
    panelCheck_->setObjectName(u"PanelCheck"_s);
    auto* web = Label(u"ImageWeb"_s, QString(), panelCheck_);
    web->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
    labelCheck_ = Label(u"LabelCheck"_s, u"Проверка наличия обновлений..."_s, panelCheck_);
    labelCheck_->setWordWrap(true);
    panelCheck_->setMinimumWidth(420);
    buttonCancel_ = Button(u"ButtonCancel"_s, u"Отмена"_s, panelCheck_);
    auto* checkRow = new QHBoxLayout;
    checkRow->addWidget(web);
    checkRow->addWidget(labelCheck_, 1);
    auto* checkLayout = new QVBoxLayout(panelCheck_);
    checkLayout->setContentsMargins(24, 24, 24, 18);
    checkLayout->addLayout(checkRow);
    checkLayout->addStretch();
    checkLayout->addWidget(buttonCancel_, 0, Qt::AlignRight);

    panelClient_ = new QWidget(this);
    panelClient_->setObjectName(u"PanelClient"_s);
    SetSkinSection(panelClient_, u"PANEL"_s);
    auto* image = Label(u"Image"_s, QString(), panelClient_);
    image->setPixmap(ApplicationIcon().pixmap(96, 96));
    image->setAlignment(Qt::AlignTop);
    labelTitle_ = Label(u"LabelTitle"_s, Str(StringId::PRODUCT_NAME), panelClient_);
    labelVersion_ = Label(u"LabelVersion"_s, QString(), panelClient_);
    for (QLabel* big : {labelTitle_, labelVersion_}) {
        QFont font = big->font();
        font.setBold(true);
        font.setPixelSize(24);
        big->setFont(font);
    }
    labelText_ = Label(u"LabelText"_s, u"Доступна новая версия для скачивания..."_s, panelClient_);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(labelTitle_);
    titleRow->addWidget(labelVersion_);
    titleRow->addStretch();
    auto* texts = new QVBoxLayout;
    texts->addLayout(titleRow);
    texts->addWidget(labelText_);
    texts->addSpacing(8);
    // Five labels, Label1 to Label5, hold the news lines of a newer version.
    for (int k = 0; k < 5; ++k) {
        lines_[k] = Label(u"Label%1"_s.arg(k + 1), QString(), panelClient_);
        lines_[k]->setWordWrap(true);
        texts->addWidget(lines_[k]);
    }
    texts->addStretch();
    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    body->addWidget(image);
    body->addLayout(texts, 1);
    buttonMiddle_ = Button(u"ButtonMiddle"_s, u"Скачать обновление"_s, panelClient_);
    SetSkinSection(buttonMiddle_, u"BUTTON_ACCENT"_s);
    buttonMiddle_->setDefault(true);
    buttonClose_ = Button(u"ButtonClose"_s, u"Напомнить позже"_s, panelClient_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonMiddle_);
    buttons->addWidget(buttonClose_);
    auto* clientLayout = new QVBoxLayout(panelClient_);
    clientLayout->setContentsMargins(24, 24, 24, 18);
    clientLayout->addLayout(body, 1);
    clientLayout->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panelCheck_);
    layout->addWidget(panelClient_);
    panelClient_->hide();

    // cancelled_ is set before the download is cancelled, so a finished result that still arrives
    // is ignored by ShowResult.
    connect(buttonCancel_, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        if (download_) download_->Cancel();
        reject();
    });
    connect(buttonClose_, &QPushButton::clicked, this, &QDialog::reject);
    // Downloading opens the download page and leaves the window open.
    connect(buttonMiddle_, &QPushButton::clicked, this, [this] { context_.Open(context_.addresses.download); });

    LocalizeForm(this);
    resize(577, 300);
}

TFormUpdate::~TFormUpdate() = default;

// Every show calls StartCheck, but firstActive_ lets only the first call start a download.
void TFormUpdate::showEvent(QShowEvent* event) {
    UsageReporter::Instance().SendOpenWindow(objectName());
    QDialog::showEvent(event);
    StartCheck();
}

void TFormUpdate::done(int result) {
    UsageReporter::Instance().SendCloseWindow(objectName());
    QDialog::done(result);
}

void TFormUpdate::StartCheck() {
    // CheckForUpdatesOnStart calls this before the window is shown. The showEvent after a later
    // open() then returns here without a second download.
    if (!firstActive_) return;
    firstActive_ = false;
    download_ = new BackgroundDownload(context_.Request(context_.addresses.updateList, kListLimit), this);
    connect(download_, &BackgroundDownload::finished, this, &TFormUpdate::ShowResult);
    download_->Start();
}

void TFormUpdate::ShowCheckPanel(const QString& text) {
    panelClient_->hide();
    panelCheck_->show();
    labelCheck_->setText(text);
    buttonCancel_->setText(Str(StringId::CAPTION_CLOSE));
    buttonCancel_->setDefault(true);
    adjustSize();
}

void TFormUpdate::ShowResult(const DownloadResult& result) {
    if (cancelled_) return;
    firstActive_ = false;  // a result in hand needs no download
    if (!result.Ok()) WriteLog(u"Не удалось проверить обновления: "_s + result.error);
    // The check time is recorded even when the download failed.
    if (context_.store != nullptr) RecordUpdateCheck(*context_.store, context_.Now());
    const UpdateVerdict verdict =
        JudgeUpdateList(result.Ok() ? DecodeUtf16File(result.body) : QString(), OwnVersion(),
                        QLocale());
    tag_ = static_cast<int>(verdict.outcome);
    switch (verdict.outcome) {
    case UpdateOutcome::Failure:
        ShowCheckPanel(Str(StringId::MSG_ERR_NOT_CHECK_UPDATES));
        break;
    case UpdateOutcome::NoNewerVersion:
        ShowCheckPanel(Str(StringId::MSG_INF_NONE_NEW_VERSION));
        break;
    case UpdateOutcome::NewerVersion:
        labelVersion_->setText(verdict.version);
        for (int k = 0; k < 5; ++k) {
            // For example, with three news items Label1 to Label3 get a bullet and an item each,
            // while Label4 and Label5 are emptied and hidden. Items past the fifth are never
            // shown.
            lines_[k]->setText(k < verdict.news.size() ? u"• "_s + verdict.news[k] : QString());
            lines_[k]->setVisible(k < verdict.news.size());
        }
        panelCheck_->hide();
        panelClient_->show();
        buttonMiddle_->setText(Str(StringId::CAPTION_UPDATES_DOWNLOAD));
        resize(577, 458);
        // Only a window set to show when newer, and not yet visible, opens itself. The menu's
        // window is already open.
        if (!isVisible() && showWhenNewer_) open();
        break;
    }
    emit checked(tag_);
}

bool CheckForUpdatesOnStart(const ServicesContext& context, QWidget* owner) {
    // With a store, UpdateCheckDue gates the check; without one, a check always proceeds.
    if (context.store != nullptr && !UpdateCheckDue(*context.store, context.Now())) return false;
    // A check still under way from an earlier activation counts as started.
    if (owner != nullptr)
        for (const TFormUpdate* running : OpenWindows())
            if (running->parent() == owner && running->Outcome() == 0 && !running->Cancelled()) return true;
    auto* window = Track(new TFormUpdate(context, owner));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->SetShowWhenNewer(true);
    // Only a newer version shows the window; any other outcome ends it quietly.
    QObject::connect(window, &TFormUpdate::checked, window, [window](int outcome) {
        if (outcome != static_cast<int>(UpdateOutcome::NewerVersion)) window->deleteLater();
    });
    // StartCheck is called directly because the window is not shown yet.
    window->StartCheck();
    return true;
}

// Earlier windows with the same owner, including a start-up check still running, are removed by
// deleteLater after this returns. The new window's showEvent starts its download.
TFormUpdate* CheckForUpdatesFromMenu(const ServicesContext& context, QWidget* owner) {
    // Any earlier window from the menu goes first.
    if (owner != nullptr)
        for (TFormUpdate* earlier : OpenWindows())
            if (earlier->parent() == owner) earlier->deleteLater();
    auto* window = Track(new TFormUpdate(context, owner));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->open();
    return window;
}

}  // namespace vormand
