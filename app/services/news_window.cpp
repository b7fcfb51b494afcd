// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/news_window.h"

#include "app/localisation/localize_form.h"
#include "core/support/app_data.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// kNewsLimit caps the announcement download at 256 KiB (262144 bytes) and kPictureLimit caps the
// picture at 4 MiB. Both go in as maxBytes of the request that ServicesContext::Request builds.
constexpr qint64 kNewsLimit = 256 * 1024;
constexpr qint64 kPictureLimit = 4 * 1024 * 1024;
// The picture column is 180 pixels wide. FillNews scales each picture to fit inside 180 by 194
// while keeping its aspect ratio.
constexpr int kPictureWidth = 180;
constexpr int kPictureHeight = 194;

}  // namespace

// Empty bytes return a null image before any reader is built. Otherwise the header size is read
// first, so an oversized canvas is turned away before read() allocates it.
QImage DecodeNewsPicture(const QByteArray& bytes) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // A news picture is small; a huge canvas is refused before it is allocated.
    const QSize size = reader.size();
    // The limit is 16,777,216 pixels, computed in qint64 so the product cannot overflow int. For
    // example, 4096 by 4096 is exactly the limit and passes, while 5000 by 4000 (20,000,000) is
    // refused. An invalid size (unreadable header) skips this test and leaves the decision to
    // read().
    if (size.isValid() && qint64(size.width()) * size.height() > 16LL * 1024 * 1024) return {};
    QImage image = reader.read();
    if (image.isNull()) return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TFormNews::TFormNews(ServicesContext context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
    setObjectName(u"FormNews"_s);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"QDialog#FormNews { background: white; }"_s);
    // Without a store, lastShownId_ keeps its -1 default. A missing or non-numeric stored value
    // also gives -1, because toInt then reports ok as false.
    if (context_.store != nullptr) {
        bool ok = false;
        const int stored = context_.store->value(u"ZorvNewsLastId"_s).toInt(&ok);
        lastShownId_ = ok ? stored : -1;
    }

    auto* band = new QWidget(this);
    band->setObjectName(u"ImageTitle"_s);
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(u"QWidget#ImageTitle { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                        u"stop:0 #1f5fa8, stop:1 #2f86d6); }"_s);
    labelTitle_ = new QLabel(band);
    labelTitle_->setObjectName(u"LabelTitle"_s);
    labelTitle_->setTextFormat(Qt::PlainText);
    labelTitle_->setStyleSheet(u"color: white;"_s);
    QFont titleFont = labelTitle_->font();
    titleFont.setPixelSize(21);
    titleFont.setBold(true);
    labelTitle_->setFont(titleFont);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(18, 12, 18, 12);
    bandLayout->addWidget(labelTitle_);

    image_ = new QLabel(this);
    image_->setObjectName(u"Image32"_s);
    image_->setFixedWidth(kPictureWidth);
    image_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    labelText_ = new QLabel(this);
    labelText_->setObjectName(u"LabelTextNews"_s);
    // The announcement comes from a server: plain text only.
    labelText_->setTextFormat(Qt::PlainText);
    labelText_->setWordWrap(true);
    labelText_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QFont textFont(u"Tahoma"_s);
    textFont.setPixelSize(15);
    labelText_->setFont(textFont);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(18, 16, 18, 8);
    body->setSpacing(18);
    body->addWidget(image_, 0, Qt::AlignTop);
    body->addWidget(labelText_, 1);

    // The box starts ticked. The destructor writes its state under ZorvNewsCheck.
    checkBox_ = new QCheckBox(Str(StringId::CAPTION_NEWS_CHECK), this);
    checkBox_->setObjectName(u"CheckBox"_s);
    checkBox_->setChecked(true);
    buttonUrl_ = new QPushButton(this);
    buttonUrl_->setObjectName(u"ButtonURL"_s);
    buttonUrl_->setDefault(true);
    QFont bold = buttonUrl_->font();
    bold.setBold(true);
    buttonUrl_->setFont(bold);
    buttonClose_ = new QPushButton(Str(StringId::CAPTION_NEWS_CLOSE), this);
    buttonClose_->setObjectName(u"ButtonClose"_s);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(18, 8, 18, 14);
    bottom->addWidget(checkBox_);
    bottom->addStretch();
    bottom->addWidget(buttonUrl_);
    bottom->addWidget(buttonClose_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(band);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    connect(buttonClose_, &QPushButton::clicked, this, &QDialog::reject);
    // Clicks do nothing until FillNews has succeeded. The page address is built from the id that
    // FillNews recorded; a nullopt from NewsPageAddress opens nothing, and Open itself drops
    // non-web addresses.
    connect(buttonUrl_, &QPushButton::clicked, this, [this] {
        if (!filled_) return;
        if (const std::optional<QUrl> page =
                NewsPageAddress(context_.addresses.newsPage, lastShownId_, Str(StringId::PRODUCT_NAME)))
            context_.Open(*page);
    });

    LocalizeForm(this);
    setWindowTitle(Str(StringId::CAPTION_NEWS_WINDOW));
    resize(641, 394);
}

// The destructor runs for every window, including one deleted after a failed FillNews. That window
// writes back the id it read in the constructor, or -1 if none was read.
TFormNews::~TFormNews() {
    if (context_.store == nullptr) return;
    context_.store->setValue(u"ZorvNewsLastId"_s, lastShownId_);
    context_.store->setValue(u"ZorvNewsCheck"_s, checkBox_->isChecked());
    context_.store->sync();
}

// ParseNewsAnnouncement receives lastShownId_ so it can judge whether the announcement is due. A
// null result returns false and leaves every widget untouched.
bool TFormNews::FillNews(const QString& text, const QImage& picture) {
    const std::optional<NewsAnnouncement> news =
        ParseNewsAnnouncement(text, lastShownId_, Str(StringId::PRODUCT_NAME));
    if (!news) return false;
    labelTitle_->setText(news->title);
    if (!picture.isNull()) {
        // For example, a 360 by 200 picture fits to 180 by 100. The label's height is then fixed
        // at 100, so no empty band sits under the picture.
        const QSize fitted = picture.size().scaled(kPictureWidth, kPictureHeight, Qt::KeepAspectRatio);
        image_->setPixmap(QPixmap::fromImage(picture.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        image_->setFixedHeight(fitted.height());
    } else {
        // With no picture the label is hidden and the text takes the whole row.
        image_->hide();
    }
    buttonUrl_->setText(news->buttonCaption);
    // The minimum width is the caption's pixel advance plus 72 pixels of room for the button
    // frame.
    buttonUrl_->setMinimumWidth(buttonUrl_->fontMetrics().horizontalAdvance(news->buttonCaption) + 72);
    labelText_->setText(news->text);
    // addWidth and addHeight from the announcement grow the window from its current size, which
    // starts at 641 by 394 in the constructor.
    resize(width() + news->addWidth, height() + news->addHeight);
    // The destructor stores this id, and the next ParseNewsAnnouncement call compares against it.
    lastShownId_ = news->id;
    filled_ = true;
    return true;
}

void TFormNews::showEvent(QShowEvent* event) {
    UsageReporter::Instance().SendOpenWindow(objectName());
    QDialog::showEvent(event);
}

void TFormNews::done(int result) {
    UsageReporter::Instance().SendCloseWindow(objectName());
    QDialog::done(result);
}

NewsCheck::NewsCheck(ServicesContext context, QWidget* owner)
    : QObject(owner), context_(std::move(context)), owner_(owner) {}

void NewsCheck::Start() {
    // Both downloads are children of this check, so they go when it deletes itself in OneFinished.
    text_ = new BackgroundDownload(context_.Request(context_.addresses.newsFile, kNewsLimit), this);
    picture_ = new BackgroundDownload(context_.Request(context_.addresses.newsPicture, kPictureLimit), this);
    connect(text_, &BackgroundDownload::finished, this, [this](const DownloadResult& result) {
        textResult_ = result;
        OneFinished();
    });
    connect(picture_, &BackgroundDownload::finished, this, [this](const DownloadResult& result) {
        pictureResult_ = result;
        OneFinished();
    });
    // The count is set before either Start, so it is already 2 even if a download reports right
    // away.
    pending_ = 2;
    text_->Start();
    picture_->Start();
}

void NewsCheck::OneFinished() {
    // The first result only brings the count from 2 to 1. Only the second result goes on to the
    // showing step.
    if (--pending_ > 0) return;
    // A failed text download is logged, but its body is still tested below.
    if (!textResult_.Ok()) WriteLog(u"Новости не загружены: "_s + textResult_.error);
    TFormNews* shown = nullptr;
    // Nothing worth reading: the picture is not even decoded.
    if (textResult_.body.size() > 1) {
        const QString text = DecodeUtf16File(textResult_.body);
        const QImage picture = DecodeNewsPicture(pictureResult_.body);
        // owner_ is a QPointer, so if the owner is already gone and no window is active, the news
        // window has no parent.
        QWidget* parent = QApplication::activeWindow() != nullptr ? QApplication::activeWindow() : owner_.data();
        auto* window = new TFormNews(context_, parent);
        // An opened window frees itself when closed. A window that fails FillNews was never shown,
        // so it is deleted directly.
        window->setAttribute(Qt::WA_DeleteOnClose);
        if (window->FillNews(text, picture)) {
            window->open();
            shown = window;
        } else {
            delete window;
        }
    }
    // done carries null whenever nothing was shown. The check then deletes itself and takes both
    // downloads with it.
    emit done(shown);
    deleteLater();
}

bool CheckNewsOnStart(const ServicesContext& context, QWidget* owner, bool firstRun) {
    // TakeNewsCheckTurn decides whether this start gets a check; with no store there is never one.
    // The check is parented to owner and not kept, and it deletes itself after the showing step.
    if (context.store == nullptr || !TakeNewsCheckTurn(*context.store, context.Now(), firstRun)) return false;
    auto* check = new NewsCheck(context, owner);
    check->Start();
    return true;
}

}  // namespace vormand
