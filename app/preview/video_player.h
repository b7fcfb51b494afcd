// SPDX-License-Identifier: GPL-3.0-or-later
// The player window the preview embeds in its picture area: play/pause,
// stop and mute, a position bar with seeking and the time labels; audio
// shows the music picture instead of the video.
#pragma once

#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QTimer;
class QVideoWidget;

namespace vormand::app {

class TFormVideoPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TFormVideoPlayer(QWidget* parent = nullptr);
    ~TFormVideoPlayer() override;

    // Opens the file paused; a video starts playing shortly after the window
    // is shown, audio waits for the play button.
    void ShowModalEx(const QString& title, const QString& fileName);
    // Pauses when playing.
    void Stop();
    // Stops without a click and lets go of the file.
    void CloseFile();

    bool OpenFailed() const { return openFailed_; }
    bool IsAudio() const { return isAudio_; }
    bool Playing() const;
    QString FileName() const { return fileName_; }

    QMediaPlayer* Player() const { return player_; }
    QPushButton* PlayButton() const { return playButton_; }
    QPushButton* StopButton() const { return stopButton_; }
    QPushButton* SoundButton() const { return soundButton_; }
    QSlider* ProgressBar() const { return progressBar_; }
    QLabel* TimeLabel() const { return durationLabel1_; }
    QLabel* DurationLabel() const { return durationLabel2_; }
    QWidget* MusicPicture() const { return musicPicture_; }

    void PlayButtonClick();
    void ButtonStopClick();
    void SoundButtonClick();

signals:
    // Opening or playing the file failed (after ShowModalEx: the decoder said
    // so), once per file. The owner tells the user: the player shows nothing
    // from inside the media library's signal.
    void openFailed(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Fail(const QString& reason);
    void ProgressTimerTick();
    void UpdateButtons();
    void UpdateSoundHint();

    QMediaPlayer* player_;
    QAudioOutput* audio_;
    QVideoWidget* video_;
    QWidget* musicPicture_;
    QPushButton* playButton_;
    QPushButton* stopButton_;
    QPushButton* soundButton_;
    QSlider* progressBar_;
    QLabel* durationLabel1_;
    QLabel* durationLabel2_;
    QTimer* progressTimer_;
    QTimer* seekTimer_;
    QTimer* autoPlayTimer_;
    QTimer* loadTimer_;
    QString fileName_;
    bool isAudio_ = false;
    bool openFailed_ = false;
    bool failureShown_ = false;
    bool wasPlaying_ = false;
    qint64 lastSeekPos_ = -1;
};

}  // namespace vormand::app
