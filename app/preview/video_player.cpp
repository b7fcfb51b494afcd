// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/preview/video_player.h"

#include "app/localisation/localize_form.h"
#include "core/wizard/preview_rules.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {

// The picture shown instead of a video for audio files: a note on a disc.
class MusicArt : public QWidget {
public:
    // The object name lets style sheets address the panel, and WA_StyledBackground lets a sheet
    // paint it. paintEvent then fills the whole rect anyway.
    explicit MusicArt(QWidget* parent) : QWidget(parent) {
        setObjectName(u"PanelImageMusic"_s);
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xF4, 0xF6, 0xF8));
        // The disc takes two thirds of the shorter side. At 300×200 this gives 133 px. Below 24 px
        // (a widget 30 px tall gives 20) only the background is drawn.
        const int side = std::min(width(), height()) * 2 / 3;
        if (side < 24) return;
        const QRectF disc(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2D, 0x7F, 0xD3));
        p.drawEllipse(disc);
        // The note: two heads joined by a beam.
        p.setBrush(Qt::white);
        // All note sizes are tenths of the disc, so the note scales with it: side 133 gives u =
        // 13.3.
        const double u = side / 10.0;
        const QPointF c = disc.center();
        p.drawEllipse(QPointF(c.x() - 2.2 * u, c.y() + 2.0 * u), 1.2 * u, 0.9 * u);
        p.drawEllipse(QPointF(c.x() + 2.0 * u, c.y() + 1.4 * u), 1.2 * u, 0.9 * u);
        p.drawRect(QRectF(c.x() - 1.2 * u, c.y() - 3.0 * u, 0.45 * u, 5.0 * u));
        p.drawRect(QRectF(c.x() + 3.0 * u, c.y() - 3.6 * u, 0.45 * u, 5.0 * u));
        // The beam runs from the left stem's left edge (−1.2u) to the right stem's right edge
        // (3.0u + 0.45u = 3.45u). It meets each stem at its top, with a constant thickness of
        // 1.2u.
        QPainterPath beam;
        beam.moveTo(c.x() - 1.2 * u, c.y() - 3.0 * u);
        beam.lineTo(c.x() + 3.45 * u, c.y() - 3.6 * u);
        beam.lineTo(c.x() + 3.45 * u, c.y() - 2.4 * u);
        beam.lineTo(c.x() - 1.2 * u, c.y() - 1.8 * u);
        beam.closeSubpath();
        p.drawPath(beam);
    }
};

// TabFocus lets the bar buttons take focus by Tab but not by a click, so clicking does not pull
// focus from elsewhere.
QPushButton* BarButton(const QString& name, QStyle::StandardPixmap icon, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setFixedSize(36, 32);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

TFormVideoPlayer::TFormVideoPlayer(QWidget* parent) : QWidget(parent) {
    setObjectName(u"FormVideoPlayer"_s);
    setMinimumSize(300, 200);
    resize(356, 223);
    setFont(QFont(u"Tahoma"_s, 10));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* area = new QWidget(this);
    auto* stack = new QStackedLayout(area);
    // With StackAll every page stays visible and the current one is only raised. Which of video or
    // music picture shows is decided by setVisible in ShowModalEx.
    stack->setStackingMode(QStackedLayout::StackAll);
    video_ = new QVideoWidget(area);
    video_->setObjectName(u"PanelPreview"_s);
    video_->setStyleSheet(u"background: silver;"_s);
    musicPicture_ = new MusicArt(area);
    musicPicture_->setVisible(false);
    stack->addWidget(video_);
    stack->addWidget(musicPicture_);
    layout->addWidget(area, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(u"PanelBottom"_s);
    bar->setFixedHeight(47);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    playButton_ = BarButton(u"PlayButton"_s, QStyle::SP_MediaPlay, bar);
    stopButton_ = BarButton(u"ButtonStop"_s, QStyle::SP_MediaStop, bar);
    playButton_->setToolTip(u"Воспроизвести / пауза"_s);
    stopButton_->setToolTip(u"Остановить"_s);
    // Icons only: the hint is what a screen reader says (a language file
    // renames both together).
    playButton_->setAccessibleName(playButton_->toolTip());
    stopButton_->setAccessibleName(stopButton_->toolTip());
    soundButton_ = BarButton(u"SoundButton"_s, QStyle::SP_MediaVolume, bar);
    progressBar_ = new QSlider(Qt::Horizontal, bar);
    progressBar_->setObjectName(u"ProgressBar"_s);
    progressBar_->setAccessibleName(u"Позиция"_s);
    // An empty range keeps the handle fixed until durationChanged supplies the length.
    progressBar_->setRange(0, 0);
    const QFont timeFont(u"Roboto Condensed"_s, 10);
    durationLabel1_ = new QLabel(u"0:00:00"_s, bar);
    durationLabel1_->setObjectName(u"DurationLabel1"_s);
    durationLabel1_->setFont(timeFont);
    auto* slash = new QLabel(u"/"_s, bar);
    slash->setFont(timeFont);
    durationLabel2_ = new QLabel(u"0:00:00"_s, bar);
    durationLabel2_->setObjectName(u"DurationLabel2"_s);
    durationLabel2_->setFont(timeFont);
    row->addWidget(playButton_);
    row->addWidget(stopButton_);
    row->addWidget(soundButton_);
    row->addWidget(progressBar_, 1);
    row->addWidget(durationLabel1_);
    row->addWidget(slash);
    row->addWidget(durationLabel2_);
    layout->addWidget(bar);

    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);

    progressTimer_ = new QTimer(this);
    // ShowModalEx resets this interval to 55 ms for every file it opens.
    progressTimer_->setInterval(100);
    seekTimer_ = new QTimer(this);
    // Single-shot and restarted on every move, so a drag seeks only after the handle rests for 200
    // ms while still held.
    seekTimer_->setInterval(200);
    seekTimer_->setSingleShot(true);
    autoPlayTimer_ = new QTimer(this);
    autoPlayTimer_->setInterval(400);
    autoPlayTimer_->setSingleShot(true);

    // GStreamer can stay loading a damaged file for good, without an error:
    // a file that does not load in this time has failed.
    loadTimer_ = new QTimer(this);
    loadTimer_->setInterval(10000);
    loadTimer_->setSingleShot(true);
    connect(loadTimer_, &QTimer::timeout, this, [this] {
        const QMediaPlayer::MediaStatus status = player_->mediaStatus();
        // Only a file still loading or stalled counts as failed. Fail gets an empty reason because
        // the player reported none.
        if (status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::StalledMedia) Fail(QString());
    });

    connect(progressTimer_, &QTimer::timeout, this, &TFormVideoPlayer::ProgressTimerTick);
    connect(autoPlayTimer_, &QTimer::timeout, this, [this] {
        // The delayed start does nothing if playback already began or the file failed.
        if (!Playing() && !openFailed_) player_->play();
    });
    connect(seekTimer_, &QTimer::timeout, this, [this] {
        // This seeks only while the handle is still held; a release seeks by itself.
        if (progressBar_->isSliderDown()) player_->setPosition(progressBar_->value());
    });
    connect(playButton_, &QPushButton::clicked, this, &TFormVideoPlayer::PlayButtonClick);
    connect(stopButton_, &QPushButton::clicked, this, &TFormVideoPlayer::ButtonStopClick);
    connect(soundButton_, &QPushButton::clicked, this, &TFormVideoPlayer::SoundButtonClick);
    // The progress timer stops so its ticks do not move the handle under the user. The playing
    // state is saved before pausing, so the release can restore it.
    connect(progressBar_, &QSlider::sliderPressed, this, [this] {
        progressTimer_->stop();
        wasPlaying_ = Playing();
        player_->pause();
        seekTimer_->start();
    });
    connect(progressBar_, &QSlider::sliderMoved, this, [this] { seekTimer_->start(); });
    connect(progressBar_, &QSlider::sliderReleased, this, [this] {
        // Kept so that, for audio, the next tick shows the released position rather than a player
        // position not yet updated. The tick then resets it to −1.
        lastSeekPos_ = progressBar_->value();
        player_->setPosition(lastSeekPos_);
        if (wasPlaying_ && !Playing()) player_->play();
        progressTimer_->start();
    });
    // A click on the bar away from the handle seeks as well.
    connect(progressBar_, &QSlider::actionTriggered, this, [this](int action) {
        // actionTriggered comes before the slider's value is updated. Deferring with a zero timer
        // reads the value after the page step.
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
            QTimer::singleShot(0, this, [this] { player_->setPosition(progressBar_->value()); });
    });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // A negative duration is clamped to 0. The page step is a twentieth of the length and at
        // least 1: 95000 ms gives 4750, 10 ms gives 1.
        progressBar_->setMaximum(static_cast<int>(std::max<qint64>(0, duration)));
        progressBar_->setPageStep(std::max(1, progressBar_->maximum() / 20));
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
        if (error != QMediaPlayer::NoError) Fail(text);
    });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) Fail(player_->errorString());
        // Once loading ends in any way (loaded, invalid, ended), the ten-second load timer can no
        // longer fail the file.
        if (status != QMediaPlayer::LoadingMedia && status != QMediaPlayer::StalledMedia) loadTimer_->stop();
        UpdateButtons();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { UpdateButtons(); });

    LocalizeForm(this);
    UpdateSoundHint();
    UpdateButtons();
}

// Timers stop before the player, so none fires into a player being released. Clearing the source
// lets go of the file.
TFormVideoPlayer::~TFormVideoPlayer() {
    progressTimer_->stop();
    autoPlayTimer_->stop();
    seekTimer_->stop();
    loadTimer_->stop();
    player_->stop();
    player_->setSource(QUrl());
}

bool TFormVideoPlayer::Playing() const {
    // Media whose length is unknown (0) counts as not playing. In that case the tick does not move
    // the handle, and auto-play will still start it.
    return player_->playbackState() == QMediaPlayer::PlayingState && player_->duration() > 0;
}

void TFormVideoPlayer::ShowModalEx(const QString& title, const QString& fileName) {
    // Both flags are reset per file, which gives "once per file" for openFailed.
    openFailed_ = false;
    failureShown_ = false;
    progressTimer_->setInterval(55);
    fileName_ = fileName;
    // Audio is any path containing "MP3" in any letter case, anywhere in it: "c:/tmp/a.mp3" is
    // audio.
    isAudio_ = fileName.toUpper().contains(u"MP3"_s);
    musicPicture_->setVisible(isAudio_);
    video_->setVisible(!isAudio_);
    setWindowTitle(title);
    // Clears the previous file's length until the new durationChanged arrives.
    progressBar_->setRange(0, 0);
    player_->setSource(QUrl::fromLocalFile(fileName));
    // The timer starts before the error check; a failure found right away stops it again inside
    // Fail.
    loadTimer_->start();
    if (player_->error() != QMediaPlayer::NoError) Fail(player_->errorString());
    player_->pause();
    progressTimer_->start();
}

void TFormVideoPlayer::Fail(const QString& reason) {
    openFailed_ = true;
    autoPlayTimer_->stop();
    loadTimer_->stop();
    // openFailed_ is set and timers stop on every report. The signal goes out only on the first,
    // since both errorOccurred and InvalidMedia can report the same file.
    if (failureShown_) return;
    failureShown_ = true;
    emit openFailed(reason);
}

void TFormVideoPlayer::Stop() {
    // Only pauses, so the position is kept for the next play.
    if (Playing()) player_->pause();
}

void TFormVideoPlayer::CloseFile() {
    autoPlayTimer_->stop();
    loadTimer_->stop();
    // Silence first, so that stopping makes no click.
    const float volume = audio_->volume();
    audio_->setVolume(0);
    player_->stop();
    player_->setSource(QUrl());
    // The volume is put back after the stop so the next file plays at the user's level.
    audio_->setVolume(volume);
    // With no file name, PlayButtonClick does nothing until the next ShowModalEx.
    fileName_.clear();
}

void TFormVideoPlayer::PlayButtonClick() {
    if (fileName_.isEmpty() || openFailed_) return;
    // At the end means the player says EndOfMedia or the handle sits at a known maximum. With a
    // maximum of 95000 and a value of 95000, play restarts from 0.
    const bool atEnd = player_->mediaStatus() == QMediaPlayer::EndOfMedia ||
                       (progressBar_->maximum() > 0 && progressBar_->value() >= progressBar_->maximum());
    if (atEnd) {
        progressBar_->setValue(0);
        player_->setPosition(0);
        player_->play();
        return;
    }
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

// The mute state is read before the stop and applied again after it. The position, handle and time
// label all return to 0.
void TFormVideoPlayer::ButtonStopClick() {
    const bool muted = audio_->isMuted();
    player_->stop();
    player_->setPosition(0);
    progressBar_->setValue(0);
    durationLabel1_->setText(PlayerTimeText(0));
    audio_->setMuted(muted);
}

void TFormVideoPlayer::SoundButtonClick() {
    audio_->setMuted(!audio_->isMuted());
    UpdateSoundHint();
}

void TFormVideoPlayer::UpdateSoundHint() {
    const bool muted = audio_->isMuted();
    // The hint names what a click will do: muted shows the "sound on" caption.
    soundButton_->setToolTip(Str(muted ? StringId::CAPTION_PLAYER_SOUND_ON : StringId::CAPTION_PLAYER_SOUND_OFF));
    soundButton_->setAccessibleName(soundButton_->toolTip());
    soundButton_->setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
}

void TFormVideoPlayer::UpdateButtons() {
    const bool playing = player_->playbackState() == QMediaPlayer::PlayingState;
    playButton_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

// The length is clamped to at least 0 and the position into [0, length]. A position of 5200 with a
// length of 5000 shows 5000. The sound hint is refreshed each tick to follow mute changes made
// elsewhere.
void TFormVideoPlayer::ProgressTimerTick() {
    const qint64 duration = std::max<qint64>(0, player_->duration());
    const qint64 position = std::clamp<qint64>(player_->position(), 0, duration);
    durationLabel1_->setText(PlayerTimeText(position));
    durationLabel2_->setText(PlayerTimeText(duration));
    UpdateSoundHint();
    if (Playing() && !progressBar_->isSliderDown()) {
        // For audio, the first tick after a release shows lastSeekPos_ instead of the player's
        // position. The reset below limits this to that one tick.
        if (isAudio_ && lastSeekPos_ >= 0)
            progressBar_->setValue(static_cast<int>(lastSeekPos_));
        else
            progressBar_->setValue(static_cast<int>(position));
    }
    lastSeekPos_ = -1;
}

void TFormVideoPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UsageReporter::Instance().SendOpenWindow(objectName());
    // Video starts 400 ms after showing; audio waits for the play button.
    if (!isAudio_) autoPlayTimer_->start();
}

void TFormVideoPlayer::hideEvent(QHideEvent* event) {
    UsageReporter::Instance().SendCloseWindow(objectName());
    QWidget::hideEvent(event);
}

void TFormVideoPlayer::changeEvent(QEvent* event) {
    // The sound hint depends on the mute state, so it is set again from the string table.
    if (event->type() == QEvent::LanguageChange) UpdateSoundHint();
    QWidget::changeEvent(event);
}

}  // namespace vormand::app
