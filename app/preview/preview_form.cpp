// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/preview_form.h"

#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/preview/decode_client.h"
#include "app/preview/preview_host.h"
#include "app/preview/video_player.h"
#include "core/support/app_data.h"
#include "core/recovery/file_naming.h"
#include "core/recovery/restore.h"
#include "core/sources/write_gate.h"
#include "core/texts/texts.h"
#include "core/support/usage_reporter.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <typeinfo>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// Caps the notice's top edge; Arrange uses min(140, max(0, height/2 - 40)), so a 500 px area puts
// the notice at 140 and a 200 px area at 60.
constexpr int kNoticeTop = 140;
// Side margin for the notice shown when a file cannot be previewed; Arrange shrinks it to max(0,
// width/2 - 100), so a 300 px wide area gets 50 instead of 110.
constexpr int kWideMargin = 110;
// Narrower side margin, used only for the notice about a file too large to preview.
constexpr int kNarrowMargin = 50;
constexpr int kPictureTopMargin = 12;
// ValueLabel starts each label with its object name as its text, so a file-name label still
// holding this text has never been filled; NoPreviewState relies on that.
const QString kDesignFileName = u"LabelFileName"_s;

// The decoded picture, centred; larger pictures are scaled down to fit.
class PictureView : public QWidget {
public:
    explicit PictureView(QWidget* parent) : QWidget(parent) { setObjectName(u"ImagePreview"_s); }
    // Keeps its own image and schedules a repaint; nothing is drawn here.
    void SetImage(const QImage& image) {
        image_ = image;
        update();
    }

protected:
    // A picture that fits is drawn at its own size and only centred, never enlarged; only one
    // wider or taller than the room goes through FitKeepingAspect.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (image_.isNull()) return;
        // A margin at the top, so a tall picture does not meet the window's edge.
        const QRect room = rect().adjusted(0, kPictureTopMargin, 0, 0);
        QSize shown = image_.size();
        if (shown.width() > room.width() || shown.height() > room.height())
            shown = FitKeepingAspect(shown, room.size());
        // Centring, e.g. a room 800 px wide holding a 400 px picture gives a left edge of 0 + (800
        // - 400) / 2 = 200.
        const QRect target(QPoint(room.left() + (room.width() - shown.width()) / 2,
                                  room.top() + (room.height() - shown.height()) / 2),
                           shown);
        // Smooth filtering matters only when the target size differs from the image's, which
        // happens after fitting.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image_);
    }

private:
    QImage image_;
};

// The round play picture over a video's still frame.
class PlayPicture : public QPushButton {
public:
    // The fixed 64x64 size is what the hard-coded circle inset and triangle points in paintEvent
    // are drawn for.
    explicit PlayPicture(QWidget* parent) : QPushButton(parent) {
        setObjectName(u"ImagePlayBtn"_s);
        setFixedSize(64, 64);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setToolTip(u"Воспроизвести"_s);
        setAccessibleName(toolTip());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 3));
        // The disc darkens from alpha 120 to 170 under the mouse, the button's only hover feedback
        // since it is flat.
        p.setBrush(QColor(0, 0, 0, underMouse() ? 170 : 120));
        // Inset by 3 px so the 3 px white ring is not clipped at the button's edges.
        p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
        // Triangle in button coordinates; its tip at (47, 32) and its base from y 19 to 45 sit on
        // the 64 px button's vertical centre.
        QPainterPath triangle;
        triangle.moveTo(26, 19);
        triangle.lineTo(47, 32);
        triangle.lineTo(26, 45);
        triangle.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(triangle);
    }
};

}  // namespace

// PanelPreview: the picture with the play button, the mark panel and the
// notice laid over it, or the embedded player.
class PreviewArea : public QWidget {
public:
    // The children are placed by hand in Arrange rather than by a layout, because the play button,
    // mark panel, notice and player overlap the picture.
    explicit PreviewArea(QWidget* parent) : QWidget(parent) {
        setObjectName(u"PanelPreview"_s);
        image = new PictureView(this);
        play = new PlayPicture(this);
        play->hide();
        restore = new QWidget(this);
        restore->setObjectName(u"PanelRestore"_s);
        restore->setMinimumSize(245, 36);
        restore->setAttribute(Qt::WA_StyledBackground);
        restore->setStyleSheet(u"#PanelRestore { background: rgba(255,255,255,220); border-radius: 4px; }"_s);
        auto* restoreRow = new QHBoxLayout(restore);
        restoreRow->setContentsMargins(10, 0, 10, 0);
        mark = new QCheckBox(u"Отметить для восстановления"_s, restore);
        mark->setObjectName(u"CheckBoxRestore"_s);
        restoreRow->addWidget(mark);
        // The panel is at least 245 px wide, wider if the check box's text needs it; Arrange only
        // moves it and never resizes it.
        restore->resize(std::max(245, restore->sizeHint().width()), 36);
        notice = new QWidget(this);
        notice->setObjectName(u"PanelNotImage"_s);
        // Hidden until ShowNotice; the form reads isHidden to report whether a notice is up.
        notice->hide();
        auto* noticeRow = new QHBoxLayout(notice);
        noticeRow->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(notice);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        noticeLabel = new QLabel(notice);
        noticeLabel->setObjectName(u"LabelNotFAT"_s);
        // Word wrap lets heightForWidth in Arrange give the height of the wrapped text, so a long
        // notice grows downwards instead of being cut.
        noticeLabel->setWordWrap(true);
        noticeRow->addWidget(icon);
        noticeRow->addWidget(noticeLabel, 1);
    }

    // A null widget detaches the player; either way the area is rearranged at once so a new player
    // gets its geometry.
    void SetPlayer(QWidget* widget) {
        player = widget;
        Arrange();
    }

    // Called on every resize and after any change to the player or the notice margin. Notice
    // example: at 860 px wide the margin is min(110, 330) = 110, the notice is 640 px wide and its
    // label is measured at 600 px, leaving 40 px for the icon.
    void Arrange() {
        image->setGeometry(rect());
        // The player's own bar (position, time) stays clear of the mark panel.
        if (player) player->setGeometry(0, 0, width(), std::max(0, height() - restore->height()));
        play->move((width() - play->width()) / 2, (height() - play->height()) / 2);
        // The mark panel's bottom edge meets the picture's.
        restore->move((width() - restore->width()) / 2, height() - restore->height());
        const int top = std::min(kNoticeTop, std::max(0, height() / 2 - 40));
        const int margin = std::min(noticeMargin, std::max(0, width() / 2 - 100));
        const int w = width() - 2 * margin;
        notice->setGeometry(margin, top, w, std::max(notice->sizeHint().height(), noticeLabel->heightForWidth(w - 40)));
        // Raised last so the mark panel stays above the picture and the player; ShowNotice raises
        // the notice again afterwards.
        restore->raise();
    }

    PictureView* image;
    QPushButton* play;
    QWidget* restore;
    QCheckBox* mark;
    QWidget* notice;
    QLabel* noticeLabel;
    // A guarded pointer, so it becomes null by itself when the player is deleted and Arrange then
    // skips it.
    QPointer<QWidget> player;
    // Set by ShowNotice before it calls Arrange; Arrange still clamps it to the area's width.
    int noticeMargin = kWideMargin;

protected:
    void resizeEvent(QResizeEvent*) override { Arrange(); }
};

namespace {

// The text starts equal to the object name and is replaced once a file is shown; it is selectable
// so values such as the path can be copied.
QLabel* ValueLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(name, parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Captions are grey by their own style sheet, set apart from the selectable values beside them.
QLabel* CaptionLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setStyleSheet(u"color: #6b7280;"_s);
    return label;
}

}  // namespace

TFormPreview::TFormPreview(PreviewHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(u"FormPreview"_s);
    setWindowTitle(u"Предварительный просмотр"_s);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(u"#FormPreview { background: white; }"_s);
    QFont font(u"Open Sans"_s);
    font.setPixelSize(13);
    setFont(font);
    setMinimumSize(792, 570);
    resize(860, 700);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    area_ = new PreviewArea(this);
    // An alias to the area's check box, so the form reads and sets the mark without going through
    // the area.
    checkBoxRestore_ = area_->mark;
    // Stretch 1 gives the preview all spare height; the three panels below have fixed heights of
    // 51, 133 and 50 px.
    layout->addWidget(area_, 1);

    auto* transfer = new QWidget(this);
    transfer->setObjectName(u"PanelTransfer"_s);
    transfer->setFixedHeight(51);
    auto* transferRow = new QHBoxLayout(transfer);
    transferRow->addStretch(1);
    buttonPrevious_ = new QPushButton(transfer);
    buttonPrevious_->setObjectName(u"ButtonPreviousImage"_s);
    buttonPrevious_->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    buttonPrevious_->setToolTip(u"Предыдущий файл (←, A)"_s);
    buttonPrevious_->setAccessibleName(u"Предыдущий файл"_s);
    labelNumberImage_ = new QLabel(transfer);
    labelNumberImage_->setObjectName(u"LabelNumberImage"_s);
    // A fixed width keeps the arrow buttons in place as the counter text changes length.
    labelNumberImage_->setFixedWidth(140);
    labelNumberImage_->setAlignment(Qt::AlignCenter);
    // A style sheet, so the skin's label style does not override it.
    labelNumberImage_->setStyleSheet(u"font-size: 16px; font-weight: bold;"_s);
    buttonNext_ = new QPushButton(transfer);
    buttonNext_->setObjectName(u"ButtonNextImage"_s);
    buttonNext_->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    buttonNext_->setToolTip(u"Следующий файл (→, D)"_s);
    buttonNext_->setAccessibleName(u"Следующий файл"_s);
    transferRow->addWidget(buttonPrevious_);
    transferRow->addWidget(labelNumberImage_);
    transferRow->addWidget(buttonNext_);
    transferRow->addStretch(1);
    layout->addWidget(transfer);

    auto* info = new QWidget(this);
    info->setObjectName(u"PanelInfo"_s);
    info->setFixedHeight(133);
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(12, 0, 12, 4);
    auto* groupFile = new QGroupBox(u"Информация о файле:"_s, info);
    groupFile->setObjectName(u"GroupBoxFile"_s);
    auto* fileForm = new QFormLayout(groupFile);
    labelFileName_ = ValueLabel(u"LabelFileName"_s, groupFile);
    labelFolder_ = ValueLabel(u"LabelFolder"_s, groupFile);
    labelSize_ = ValueLabel(u"LabelSize"_s, groupFile);
    labelRecovery_ = ValueLabel(u"LabelRecovery"_s, groupFile);
    fileForm->addRow(CaptionLabel(u"LabelCaptionFileName"_s, u"Имя файла:"_s, groupFile), labelFileName_);
    fileForm->addRow(CaptionLabel(u"LabelCaptionFolder"_s, u"Путь к файлу:"_s, groupFile), labelFolder_);
    fileForm->addRow(CaptionLabel(u"LabelCaptionSize"_s, u"Размер:"_s, groupFile), labelSize_);
    fileForm->addRow(CaptionLabel(u"LabelCaptionRecovery"_s, u"Вероятность восстановления:"_s, groupFile), labelRecovery_);
    groupBoxImage_ = new QGroupBox(u"Информация об изображении:"_s, info);
    groupBoxImage_->setObjectName(u"GroupBoxImage"_s);
    auto* imageForm = new QFormLayout(groupBoxImage_);
    labelCamera_ = ValueLabel(u"LabelCamera"_s, groupBoxImage_);
    labelDate_ = ValueLabel(u"LabelDate"_s, groupBoxImage_);
    labelDiaf_ = ValueLabel(u"LabelDiaf"_s, groupBoxImage_);
    labelExposure_ = ValueLabel(u"LabelExposure"_s, groupBoxImage_);
    labelFocus_ = ValueLabel(u"LabelFocus"_s, groupBoxImage_);
    imageForm->addRow(CaptionLabel(u"LabelCaptionCamera"_s, u"Камера:"_s, groupBoxImage_), labelCamera_);
    imageForm->addRow(CaptionLabel(u"LabelCaptionDate"_s, u"Дата:"_s, groupBoxImage_), labelDate_);
    imageForm->addRow(CaptionLabel(u"LabelCaptionDiaf"_s, u"Диафрагма: "_s, groupBoxImage_), labelDiaf_);
    imageForm->addRow(CaptionLabel(u"LabelCaptionExposure"_s, u"Выдержка:"_s, groupBoxImage_), labelExposure_);
    imageForm->addRow(CaptionLabel(u"LabelCaptionFocus"_s, u"Фокусное расстояние:"_s, groupBoxImage_), labelFocus_);
    // Both forms get the same tight spacing so the four and five rows fit the 133 px panel.
    for (QFormLayout* form : {fileForm, imageForm}) {
        form->setVerticalSpacing(2);
        form->setContentsMargins(8, 4, 8, 4);
    }
    infoRow->addWidget(groupFile, 1);
    infoRow->addWidget(groupBoxImage_, 1);
    layout->addWidget(info);

    auto* down = new QWidget(this);
    down->setObjectName(u"PanelDown"_s);
    down->setFixedHeight(50);
    auto* downRow = new QHBoxLayout(down);
    downRow->setContentsMargins(12, 6, 12, 6);
    buttonRestore_ = new QPushButton(u"ВОССТАНОВИТЬ СЕЙЧАС"_s, down);
    buttonRestore_->setObjectName(u"ButtonRestore"_s);
    buttonRestore_->setProperty("skin", u"BUTTON_ACCENT"_s);
    buttonClose_ = new QPushButton(u"ЗАКРЫТЬ"_s, down);
    buttonClose_->setObjectName(u"ButtonClose"_s);
    downRow->addWidget(buttonRestore_);
    downRow->addStretch(1);
    downRow->addWidget(buttonClose_);
    layout->addWidget(down);

    connect(buttonPrevious_, &QPushButton::clicked, this, &TFormPreview::ShowPreviousFile);
    connect(buttonNext_, &QPushButton::clicked, this, &TFormPreview::ShowNextFile);
    connect(area_->play, &QPushButton::clicked, this, &TFormPreview::ImagePlayBtnClick);
    connect(buttonRestore_, &QPushButton::clicked, this, &TFormPreview::ButtonRestoreClick);
    // Closing goes through reject and so through done, which refuses while a save is running.
    connect(buttonClose_, &QPushButton::clicked, this, &QDialog::reject);
    // clicked comes only from the user, not from setChecked, so only a user's change is written
    // back to the host; the range check covers an index with no entry.
    connect(checkBoxRestore_, &QCheckBox::clicked, this, [this](bool checked) {
        if (previewIndex_ >= 0 && previewIndex_ < host_.CatalogueCount()) host_.SetMark(previewIndex_, checked);
    });

    // previewIndex_ is a catalogue entry index, not a row; EntryOfRow maps the selected row to it,
    // and Step keeps the two in step.
    previewIndex_ = host_.EntryOfRow(host_.CurrentRow());
    // The pool belongs to the form and serves both preview copies and the save, so a save queues
    // behind a running copy and the reverse.
    loader_ = new QThreadPool(this);
    loader_->setMaxThreadCount(1);  // one copy at a time, in the order asked
    PrepareDecoder();
    LocalizeForm(this);
    UsageReporter::Instance().SendOpenWindow(objectName());
}

// Order matters: superseding first makes a running job remove its own copy, and waitForDone blocks
// until the job, which captures this, has finished.
TFormPreview::~TFormPreview() {
    SupersedeLoad();
    loader_->waitForDone();
    // Copies whose answer is still queued for this window go with it.
    for (const QString& copy : std::as_const(unclaimed_)) QFile::remove(copy);
    ClosePlayer();
    pending_.Remove();
    UsageReporter::Instance().SendCloseWindow(objectName());
}

// shownOnce_ makes later shows, e.g. after minimising, keep the current file instead of loading it
// again.
void TFormPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // After the first paint, so the window is there while the copy is made.
    QTimer::singleShot(0, this, &TFormPreview::ShowSelectedImage);
}

// Stops any load and closes the player before the dialog ends, so their temporary copies are
// removed while the form still tracks them.
void TFormPreview::done(int result) {
    if (saving_) return;  // the file being written is the user's; it finishes first
    SupersedeLoad();
    ClosePlayer();
    pending_.Remove();
    QDialog::done(result);
}

// Stepping happens on release and ignores auto-repeat releases, so holding an arrow key steps once
// rather than racing through files.
void TFormPreview::keyReleaseEvent(QKeyEvent* event) {
    // The player's position bar takes the arrow keys for itself.
    const bool inPositionBar = qobject_cast<QAbstractSlider*>(focusWidget()) != nullptr;
    if (!event->isAutoRepeat() && !inPositionBar) {
        switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_D:
            ShowNextFile();
            return;
        case Qt::Key_Left:
        case Qt::Key_A:
            ShowPreviousFile();
            return;
        default:
            break;
        }
    }
    QDialog::keyReleaseEvent(event);
}

// On a language change the counter and file details are rebuilt from the host, since they were
// formatted from localised strings; before the first show there is nothing to rebuild.
void TFormPreview::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && shownOnce_ && previewIndex_ >= 0 &&
        previewIndex_ < host_.CatalogueCount()) {
        labelNumberImage_->setText(FormatText(Str(StringId::CAPTION_FROM),
                                              {QString::number(host_.CurrentRow() + 1), QString::number(host_.CatalogueCount())}));
        FillFileInformation(previewIndex_);
    }
    QDialog::changeEvent(event);
}

// Read-only probes of the area's state, answered from widget visibility and the notice label's
// text.
bool TFormPreview::NoticeShown() const { return !area_->notice->isHidden(); }
QString TFormPreview::NoticeText() const { return area_->noticeLabel->text(); }
bool TFormPreview::PlayButtonShown() const { return !area_->play->isHidden(); }

// picture_ keeps the shown image so FinishLoad can tell a decoded picture from an empty one.
void TFormPreview::SetPicture(QImage image) {
    picture_ = std::move(image);
    area_->image->SetImage(picture_);
}

// Clears the picture but shows the picture view, so the white background lies under the notice;
// the notice is raised after Arrange, which had raised the mark panel.
void TFormPreview::ShowNotice(StringId text, int sideMargin) {
    area_->noticeLabel->setText(Str(text));
    area_->noticeMargin = sideMargin;
    SetPicture({});
    area_->image->show();
    area_->notice->show();
    area_->Arrange();
    area_->notice->raise();
}

// Only the four file labels get the placeholder; the image group is hidden by the callers instead.
void TFormPreview::SetNoImageInfo() {
    for (QLabel* label : {labelFileName_, labelRecovery_, labelFolder_, labelSize_})
        label->setText(Str(StringId::CAPTION_NO_IMAGE_INFO));
}

// File details already filled in for this entry are kept; the placeholder is used only when the
// labels were never filled.
void TFormPreview::NoPreviewState() {
    ShowNotice(StringId::CAPTION_PLEASE_NOOPEN1, kWideMargin);
    if (labelFileName_->text() == kDesignFileName) SetNoImageInfo();
    groupBoxImage_->hide();
}

// When the record cannot be read the placeholder replaces every file value, so nothing from the
// previous file stays on screen.
void TFormPreview::FillFileInformation(int index) {
    const Restoring& entry = host_.Entry(index);
    FoundRecord record;
    if (!host_.ReadRecord(entry.FileIndex, record)) {
        SetNoImageInfo();
        groupBoxImage_->hide();
        return;
    }
    // The long name is preferred; the entry's own file name is used when the record has none.
    labelFileName_->setText(VisibleName(record.longName.isEmpty() ? entry.FileName : record.longName));
    labelRecovery_->setText(RecoveryText(record));
    labelFolder_->setText(VisibleName(FolderPathText(record.path)));
    labelSize_->setText(SizeToText(static_cast<qint64>(record.size)));
    if (!record.hasExif) {
        groupBoxImage_->hide();
        return;
    }
    const CameraTexts camera = CameraGroupTexts(record.exif);
    labelCamera_->setText(camera.camera);
    labelDate_->setText(camera.date);
    labelExposure_->setText(camera.exposure);
    labelDiaf_->setText(camera.aperture);
    labelFocus_->setText(camera.focalLength);
    // The camera group is shown only for a record with EXIF data and only when CameraGroupTexts
    // marks its texts visible.
    groupBoxImage_->setVisible(camera.visible);
}

// Starts from a blank state: any running load is superseded and the player's pending copy removed
// before anything else is shown. Counter example: the first of 12 entries passes "1" and "12" to
// CAPTION_FROM.
void TFormPreview::ShowSelectedImage() {
    SupersedeLoad();
    area_->play->hide();
    pending_.Remove();
    SetPicture({});
    const int count = host_.CatalogueCount();
    labelNumberImage_->setText(FormatText(Str(StringId::CAPTION_FROM),
                                          {QString::number(host_.CurrentRow() + 1), QString::number(count)}));
    // An index outside the catalogue, e.g. -1 when no row maps to an entry, shows the notice and
    // the placeholder.
    if (previewIndex_ < 0 || previewIndex_ >= count) {
        NoPreviewState();
        emit fileShown();
        return;
    }
    const Restoring& entry = host_.Entry(previewIndex_);
    {
        // Signals are blocked so showing the stored mark is not taken as a change by the user.
        const QSignalBlocker blocker(checkBoxRestore_);
        checkBoxRestore_->setChecked(entry.Restore);
    }
    FillFileInformation(previewIndex_);

    const PreviewKind kind = PreviewKindOf(entry.FileExt);
    // The size check comes before the kind check, so an oversized file gets the narrow-margin
    // notice whatever its kind.
    if (TooLargeForPreview(entry.FileSize)) {
        ShowNotice(StringId::CAPTION_PLEASE_NOOPEN2, kNarrowMargin);
        emit fileShown();
        return;
    }
    // Nothing to show: no copy is made at all.
    if (kind == PreviewKind::None) {
        ShowNotice(StringId::CAPTION_PLEASE_NOOPEN1, kWideMargin);
        emit fileShown();
        return;
    }
    const QString folder = host_.TempFolder();
    if (!PrepareCopyFolder(folder)) {
        NoPreviewState();
        emit fileShown();
        return;
    }
    // The picture view is hidden while the copy is made; FinishLoad shows it again or shows the
    // notice.
    area_->image->hide();
    StartLoad(kind, entry.FileIndex, TempCopyPath(folder, entry.FileName), false);
}

// The generation is read before queuing; the job compares it with the current value to learn
// whether it was superseded. loadsRunning_ counts queued jobs so the busy cursor lasts until the
// last one reports back.
void TFormPreview::StartLoad(PreviewKind kind, uint32_t fileIndex, const QString& copyPath, bool forPlayer) {
    const int generation = loadGeneration_.load();
    ++loadsRunning_;
    setCursor(Qt::BusyCursor);
    // The copy and its decode can take seconds (a slow card, a damaged
    // file): they run on the form's worker and come back by a queued call.
    loader_->start([this, generation, kind, fileIndex, copyPath, forPlayer] {
        LoadResult result;
        result.generation = generation;
        result.kind = kind;
        result.copy = copyPath;
        result.forPlayer = forPlayer;
        {
            std::lock_guard<std::mutex> lock(loadMutex_);
            if (loadGeneration_.load() != generation) {  // superseded before it began
                // Even a job that never started reports back, so loadsRunning_ is decremented and
                // the cursor restored.
                QMetaObject::invokeMethod(this, [this] { FinishLoad({}); }, Qt::QueuedConnection);
                return;
            }
            // Published under the mutex so SupersedeLoad can remove this file while RestoreFile is
            // still writing it.
            loadingCopy_ = copyPath;
        }
        result.restored = host_.RestoreFile(fileIndex, copyPath);
        // Only a still preview is decoded, and only while the job is current; a copy for the
        // player is opened by the player itself.
        if (result.restored && !forPlayer && loadGeneration_.load() == generation) {
            // The flag tells SupersedeLoad whether an abort of the helper decode is needed.
            decoding_.store(true);
            switch (kind) {
            case PreviewKind::Raw:
                result.image = DecodeInHelper(DecodeMode::RawThumbnail, copyPath, kPreviewBox).image;
                break;
            case PreviewKind::Picture:
                result.image = DecodeInHelper(DecodeMode::Picture, copyPath, kPreviewBox).image;
                break;
            case PreviewKind::Video:
                result.image = DecodeInHelper(DecodeMode::VideoFrame, copyPath, kPreviewBox).image;
                break;
            case PreviewKind::Audio:
            case PreviewKind::None: break;
            }
            decoding_.store(false);
        }
        {
            // A superseded copy goes here, before the next job can pick its name.
            std::lock_guard<std::mutex> lock(loadMutex_);
            loadingCopy_.clear();
            if (loadGeneration_.load() != generation) {
                QFile::remove(copyPath);
                result.generation = -1;
            } else {
                // Until FinishLoad claims it, the copy is listed in unclaimed_, so the destructor
                // can remove it if the queued call never runs.
                unclaimed_ << copyPath;
            }
        }
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { FinishLoad(std::move(result)); },
            Qt::QueuedConnection);
    });
}

// The generation is bumped under the same mutex the job uses, so the job's check and its
// loadingCopy_ update cannot interleave. Example: a job started at 4 finds 5 and removes its copy,
// reporting generation -1.
void TFormPreview::SupersedeLoad() {
    std::lock_guard<std::mutex> lock(loadMutex_);
    loadGeneration_.fetch_add(1);
    if (loadingCopy_.isEmpty()) return;
    // The engine stops a restore whose target lost its name.
    QFile::remove(loadingCopy_);
    if (decoding_.load()) AbortDecode();
}

// Runs on the form's thread. The cursor comes back only when the counter, shared with saves,
// reaches zero.
void TFormPreview::FinishLoad(LoadResult result) {
    if (--loadsRunning_ == 0) unsetCursor();
    // A negative generation means the job already removed its copy; nothing is left to claim.
    if (result.generation < 0) return;
    {
        std::lock_guard<std::mutex> lock(loadMutex_);
        unclaimed_.removeOne(result.copy);
    }
    // From here copy owns the file: every return below leaves it to copy, and only Release hands
    // the path on to the player.
    TempCopy copy(result.copy);
    if (result.generation != loadGeneration_.load()) return;  // removed with copy
    if (!result.restored) {
        // A failed copy for the player changes nothing on screen; a failed still shows the
        // no-preview state.
        if (!result.forPlayer) {
            NoPreviewState();
            emit fileShown();
        }
        return;
    }
    if (result.forPlayer) {
        OpenPlayer(copy.Release());
        return;
    }
    try {
        switch (result.kind) {
        case PreviewKind::Raw: {
            QImage thumbnail = std::move(result.image);
            // PreviewSizeOf decides the shown size; the thumbnail is rescaled only when it
            // differs, and its aspect is not kept here.
            const QSize shown = PreviewSizeOf(thumbnail.size());
            if (!thumbnail.isNull() && shown != thumbnail.size())
                thumbnail = thumbnail.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            SetPicture(std::move(thumbnail));
            break;
        }
        case PreviewKind::Picture:
            SetPicture(std::move(result.image));
            break;
        case PreviewKind::Video:
            SetPicture(std::move(result.image));
            // The play button appears only when a frame was decoded; otherwise the notice follows
            // below.
            if (!picture_.isNull()) area_->play->show();
            break;
        // Audio has no picture, so a white canvas of the preview box's size stands under the play
        // button while the player opens at once with the copy.
        case PreviewKind::Audio: {
            QImage white(kPreviewBox, QImage::Format_RGB32);
            white.fill(Qt::white);
            SetPicture(std::move(white));
            area_->play->show();
            OpenPlayer(copy.Release());
            break;
        }
        case PreviewKind::None:
            break;
        }
    } catch (const std::exception& error) {
        WriteLog(u"ShowSelectedImage EXCEPTION: "_s + QString::fromLatin1(typeid(error).name()) + u' ' +
                 QString::fromLocal8Bit(error.what()) + u' ');
    }
    // An open player covers the area, so nothing below is changed under it.
    if (!player_) {
        if (result.kind == PreviewKind::Audio || !picture_.isNull()) {
            area_->notice->hide();
            area_->image->show();
            area_->play->raise();
        } else {
            ShowNotice(StringId::CAPTION_PLEASE_NOOPEN1, kWideMargin);
            area_->play->hide();
        }
    }
    emit fileShown();
}

void TFormPreview::ShowNextFile() { Step(true); }
void TFormPreview::ShowPreviousFile() { Step(false); }

// A negative row, meaning no neighbour in that direction, leaves the selection and the shown file
// as they are, though an open player has already been closed.
void TFormPreview::Step(bool forward) {
    // The next record would wait for the file being written.
    if (saving_) return;
    QPushButton* button = forward ? buttonNext_ : buttonPrevious_;
    button->setEnabled(false);
    ClosePlayer();
    pending_.Remove();
    const int row = NeighbourRow(host_.CurrentRow(), host_.RowCount(), forward);
    if (row >= 0) {
        host_.SelectRow(row);
        previewIndex_ = host_.EntryOfRow(row);
        ShowSelectedImage();
    }
    button->setEnabled(true);
}

// FinishLoad removed the still's copy, so playing makes a fresh copy with the forPlayer flag,
// which skips the decode.
void TFormPreview::ImagePlayBtnClick() {
    if (saving_) return;
    if (previewIndex_ < 0 || previewIndex_ >= host_.CatalogueCount()) return;
    const Restoring& entry = host_.Entry(previewIndex_);
    const QString folder = host_.TempFolder();
    if (!PrepareCopyFolder(folder)) return;
    // Superseding only after the folder check keeps a refused click from cancelling a running
    // load.
    SupersedeLoad();
    StartLoad(PreviewKindOf(entry.FileExt), entry.FileIndex, TempCopyPath(folder, entry.FileName), true);
}

// pending_ tracks the copy so that stepping or closing removes it. The player is created once and
// reused for later files until ClosePlayer.
void TFormPreview::OpenPlayer(const QString& copy) {
    pending_.Set(copy);
    if (!player_) {
        area_->image->hide();
        player_ = new TFormVideoPlayer(area_);
        // Queued: the player reports from inside the media library's signal,
        // and closing it there would delete it under that call. A failure of
        // a player already closed (the user stepped on) is no longer news.
        connect(
            player_, &TFormVideoPlayer::openFailed, this,
            [this, player = QPointer<TFormVideoPlayer>(player_)](const QString& reason) {
                if (player && player == player_) OnPlayerFailed(reason);
            },
            Qt::QueuedConnection);
        area_->SetPlayer(player_);
    }
    // The player is shown only if ShowModalEx opened the file; a failure is reported through the
    // queued openFailed signal instead.
    player_->ShowModalEx(u"TEST"_s, copy);
    if (player_ && !player_->OpenFailed()) {
        player_->show();
        player_->raise();
    }
}

// The player and its copy go first, then the notice replaces the play button. Example: a reason
// "codec" adds "\r\n(codec)" to the message.
void TFormPreview::OnPlayerFailed(const QString& reason) {
    ClosePlayer();
    pending_.Remove();
    area_->play->hide();
    ShowNotice(StringId::CAPTION_PLEASE_NOOPEN1, kWideMargin);
    // Not modal in place: the window goes on (and may close) while it shows.
    const QString detail = reason.isEmpty() ? QString() : u"\r\n("_s + reason + u')';
    ShowNoticeLater(Str(StringId::MSG_ERR_NOT_LOAD_FILE) + detail + u"\r\n    "_s, kMbIconInformation);
}

// player_ is cleared before stopping, so a queued openFailed from this player fails the player ==
// player_ check and is dropped; deleteLater lets the player return from any call it is inside.
void TFormPreview::ClosePlayer() {
    if (!player_) return;
    TFormVideoPlayer* player = player_;
    player_ = nullptr;
    area_->SetPlayer(nullptr);
    player->Stop();
    player->CloseFile();
    player->hide();
    player->deleteLater();
    area_->image->show();
}

// A refusal remembered in copiesRefused_ lasts for this window only; an accepted question is
// recorded with the host through ConfirmWrite.
bool TFormPreview::PrepareCopyFolder(const QString& folder) {
    // The working folder on the scanned volume (or maybe there): asked once,
    // default No; a No stands while the window is open.
    switch (host_.CheckWrite(WriteKind::PreviewCopy, folder)) {
    case GateVerdict::Write: break;
    case GateVerdict::Refuse: return false;
    case GateVerdict::Ask:
        // After one No, later files in this window fail the preview without asking again.
        if (copiesRefused_) return false;
        if (!ConfirmWriteOnSource()) {
            copiesRefused_ = true;
            return false;
        }
        host_.ConfirmWrite(WriteKind::PreviewCopy, folder);
        break;
    }
    return EnsureOwnFolder(folder) && EnsureWritableFolder(folder);
}

void TFormPreview::ButtonRestoreClick() {
    if (previewIndex_ < 0 || previewIndex_ >= host_.CatalogueCount()) return;
    const Restoring& entry = host_.Entry(previewIndex_);
    // If the extension is ".jpg", the filter becomes ".jpg (*.jpg)"; with no extension the dialog
    // shows every file.
    const QString proposed = SafeFileName(entry.FileName);
    const QString extension = SaveExtension(proposed);
    const QString filter = extension.isEmpty() ? QString() : extension + u" (*"_s + extension + u')';
    // saveChooser_, when set, replaces the save dialog and is given the same proposed name and
    // filter.
    const QString chosen = saveChooser_ ? saveChooser_(proposed, filter)
                                        : QFileDialog::getSaveFileName(this, QString(), proposed, filter);
    if (chosen.isEmpty()) return;
    QString target = WithSaveExtension(chosen, extension);
    // The dialog asked about replacing the name typed, not the one with the
    // extension added: an existing file of that name is kept.
    if (target != chosen && PathOccupied(target)) {
        const QFileInfo info(target);
        const QString folder = info.absolutePath() + u'/';
        target = folder + CollisionFreeName(folder, info.fileName());
    }
    // Writing onto the scanned volume could overwrite what is still to be
    // found there, so the same question as for the restore folder.
    const QString targetFolder = QFileInfo(target).absolutePath();
    // Unless the gate answers Write the user is asked, and declining cancels the save.
    if (host_.CheckWrite(WriteKind::RestoreNow, targetFolder) != GateVerdict::Write && !ConfirmWriteOnSource())
        return;
    // A large file takes a while: written on the worker, the window stays
    // live and cannot be closed until it is done.
    saving_ = true;
    buttonRestore_->setEnabled(false);
    buttonClose_->setEnabled(false);
    ++loadsRunning_;
    setCursor(Qt::BusyCursor);
    loader_->start([this, entry, target] {
        const bool restored = host_.SaveFile(entry, target);
        QMetaObject::invokeMethod(
            this, [this, restored, target] { FinishSave(restored, target); }, Qt::QueuedConnection);
    });
}

// Runs on the form's thread after the worker's save; the message names the target path whether or
// not the save succeeded.
void TFormPreview::FinishSave(bool restored, const QString& target) {
    if (--loadsRunning_ == 0) unsetCursor();
    saving_ = false;
    buttonRestore_->setEnabled(true);
    buttonClose_->setEnabled(true);
    ShowMessageBox(Str(restored ? StringId::MSG_FILE_RESTORED : StringId::MSG_FILE_NOT_RESTORED) + target,
                   kMbIconInformation);
    emit saveFinished(restored);
}

}  // namespace vormand::app
