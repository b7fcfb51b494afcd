// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/dialogs/about_dialog.h"

#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "core/support/version.h"
#include "core/support/settings.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"
#include "core/support/web_address.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace vormand {

namespace {

// Uses the address stored under key when StoredWebAddress yields one; otherwise the string-table
// text for fallback is turned into a QUrl.
QUrl WebAddress(QSettings* store, const QString& key, StringId fallback) {
    return StoredWebAddress(store, key).value_or(QUrl(Str(fallback)));
}

// Builds a flat, hand-cursor button that looks like a link. The address goes into the tooltip and
// the accessible description, so the target can be seen and is announced. The click is not
// connected here; the caller wires it to the address. Turning autoDefault off keeps a focused link
// from taking over Enter, which stays with the dialog's default button.
QPushButton* MakeLink(const QString& name, const QString& caption, const QUrl& address, QWidget* parent) {
    auto* link = new QPushButton(caption, parent);
    link->setObjectName(name);
    link->setCursor(Qt::PointingHandCursor);
    link->setFlat(true);
    link->setAutoDefault(false);
    link->setToolTip(address.toString());
    link->setAccessibleDescription(address.toString());
    SetSkinSection(link, QStringLiteral("LINK"));
    return link;
}

}  // namespace

// The order follows ProductAddresses: the site first, then support.
ProductAddresses ReadProductAddresses(QSettings* store) {
    return {WebAddress(store, QStringLiteral("UrlSite"), StringId::URL_SITE),
            WebAddress(store, QStringLiteral("UrlSupport"), StringId::URL_SUPPORT)};
}

// The opener defaults to the desktop's URL handler. SetUrlOpener can swap it later, because every
// click goes through Open.
TFormAbout::TFormAbout(ProductAddresses addresses, QWidget* parent)
    : QDialog(parent), addresses_(std::move(addresses)), opener_([](const QUrl& url) {
          return QDesktopServices::openUrl(url);
      }) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    // Removes the title bar's help button, which this dialog has no use for.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("ImageLogo"));
    logo->setPixmap(ApplicationIcon().pixmap(QSize(72, 72)));
    logo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("LabelTitle"));
    SetSkinSection(title_, QStringLiteral("TITLE"));
    version_ = new QLabel(this);
    version_->setObjectName(QStringLiteral("LabelVersion"));
    author_ = new QLabel(this);
    author_->setObjectName(QStringLiteral("LabelAuthor"));
    // Plain text keeps string-table texts from being read as rich text. Selecting with the mouse
    // lets the version be copied.
    for (QLabel* label : {title_, version_, author_}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

    site_ = MakeLink(QStringLiteral("LinkSite"), QStringLiteral("Сайт программы"), addresses_.site, this);
    support_ = MakeLink(QStringLiteral("LinkSupport"), QStringLiteral("Техническая поддержка"), addresses_.support, this);
    // The lambdas read addresses_ at click time through this, so the dialog owns the values they
    // open.
    connect(site_, &QPushButton::clicked, this, [this] { Open(addresses_.site); });
    connect(support_, &QPushButton::clicked, this, [this] { Open(addresses_.support); });

    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("ButtonClose"));
    // As the default button, Close answers Enter anywhere in the dialog.
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(title_);
    texts->addSpacing(4);
    texts->addWidget(version_);
    texts->addWidget(author_);
    texts->addSpacing(8);
    texts->addWidget(site_, 0, Qt::AlignLeft);
    texts->addWidget(support_, 0, Qt::AlignLeft);
    texts->addStretch();

    auto* body = new QHBoxLayout;
    body->setSpacing(20);
    body->addWidget(logo);
    body->addLayout(texts, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(16);
    layout->addLayout(body);
    layout->addLayout(buttons);

    // Runtime texts are set first; LocalizeForm then applies any file text keyed by the object
    // names and remembers these values as the built-in ones.
    SetRuntimeTexts();
    LocalizeForm(this);
    close_->setFocus();
    setMinimumWidth(380);
}

// Called from the constructor and again on every LanguageChange event, so these labels always come
// from the current string table.
void TFormAbout::SetRuntimeTexts() {
    title_->setText(Str(StringId::PRODUCT_NAME));
    version_->setText(Str(StringId::CAPTION_VERSION) + QStringLiteral(": ") + OwnVersion());
    author_->setText(Str(StringId::CAPTION_AUTHOR) + QStringLiteral(": ") + QString::fromUtf16(kMakerName));
    close_->setText(Str(StringId::CAPTION_CLOSE));
}

// An empty opener makes link clicks do nothing. Whether the opener succeeded is ignored.
void TFormAbout::Open(const QUrl& address) {
    if (opener_) opener_(address);
}

// LanguageChange is sent to every top-level window by RelocalizeAllWindows after the file texts
// are applied. SetRuntimeTexts therefore runs last and its texts win for these labels.
void TFormAbout::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) SetRuntimeTexts();
    QDialog::changeEvent(event);
}

// Reports the window as opened each time it is shown, not once per construction.
void TFormAbout::showEvent(QShowEvent* event) {
    UsageReporter::Instance().SendOpenWindow(objectName());
    QDialog::showEvent(event);
}

// accept and reject both end here, so Close, Escape and the window's close button each report the
// window as closed.
void TFormAbout::done(int result) {
    UsageReporter::Instance().SendCloseWindow(objectName());
    QDialog::done(result);
}

}  // namespace vormand
