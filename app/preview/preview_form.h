// SPDX-License-Identifier: GPL-3.0-or-later
// The preview window: one found file at a time from a temporary copy,
// stepping through the results, marking, and restoring the file on the spot.
#pragma once

#include "app/preview/video_player.h"
#include "core/wizard/preview_rules.h"
#include "core/texts/string_table.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QThreadPool;

namespace vormand::app {

class PreviewArea;
class PreviewHost;

class TFormPreview : public QDialog {
    Q_OBJECT
public:
    explicit TFormPreview(PreviewHost& host, QWidget* parent = nullptr);
    ~TFormPreview() override;

    // Shows the file of the results view's selected row.
    void ShowSelectedImage();
    void ShowNextFile();
    void ShowPreviousFile();
    void ImagePlayBtnClick();
    void ButtonRestoreClick();

    // The save dialog of ButtonRestore (tests, screenshots): gets the
    // proposed name and the filter, returns the chosen path ("" = cancel).
    void SetSaveChooser(std::function<QString(const QString&, const QString&)> chooser) {
        saveChooser_ = std::move(chooser);
    }

    int PreviewIndex() const { return previewIndex_; }
    // The picture shown (null when none).
    const QImage& Picture() const { return picture_; }
    bool NoticeShown() const;
    QString NoticeText() const;
    bool PlayButtonShown() const;
    QString PendingTempFile() const { return pending_.Path(); }
    TFormVideoPlayer* Player() const { return player_; }
    QLabel* Counter() const { return labelNumberImage_; }
    QCheckBox* MarkBox() const { return checkBoxRestore_; }
    QGroupBox* CameraGroup() const { return groupBoxImage_; }
    QLabel* FileNameLabel() const { return labelFileName_; }
    QLabel* FolderLabel() const { return labelFolder_; }
    QLabel* SizeLabel() const { return labelSize_; }
    QLabel* RecoveryLabel() const { return labelRecovery_; }
    QLabel* CameraLabel() const { return labelCamera_; }
    QLabel* DateLabel() const { return labelDate_; }
    QLabel* ApertureLabel() const { return labelDiaf_; }
    QLabel* ExposureLabel() const { return labelExposure_; }
    QLabel* FocalLabel() const { return labelFocus_; }

signals:
    // ShowSelectedImage has finished with the current file (its copy and
    // decode run on a worker, so this comes later than the call).
    void fileShown();
    // ButtonRestore's file is written (or failed), after its message.
    void saveFinished(bool restored);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Puts the working folder to the write gate (asking when it says so)
    // and makes it the program's own; false: no copy is made.
    bool PrepareCopyFolder(const QString& folder);
    struct LoadResult {
        int generation = -1;  // -1: nothing to show
        PreviewKind kind = PreviewKind::None;
        QString copy;
        bool forPlayer = false;
        bool restored = false;
        QImage image;
    };
    void StartLoad(PreviewKind kind, uint32_t fileIndex, const QString& copyPath, bool forPlayer);
    // Drops the load under way: its copy goes, its restore and decode stop.
    void SupersedeLoad();
    void FinishLoad(LoadResult result);
    void FinishSave(bool restored, const QString& target);
    void Step(bool forward);
    void FillFileInformation(int index);
    void SetNoImageInfo();
    void ShowNotice(StringId text, int sideMargin);
    void NoPreviewState();
    void SetPicture(QImage image);
    void OpenPlayer(const QString& copy);
    void OnPlayerFailed(const QString& reason);
    void ClosePlayer();

    PreviewHost& host_;
    int previewIndex_ = -1;
    QImage picture_;
    TempCopy pending_;
    bool copiesRefused_ = false;  // no preview copies on the scanned volume
    QPointer<TFormVideoPlayer> player_;
    bool shownOnce_ = false;
    std::function<QString(const QString&, const QString&)> saveChooser_;

    QThreadPool* loader_ = nullptr;
    int loadsRunning_ = 0;
    bool saving_ = false;
    std::atomic<int> loadGeneration_{0};
    std::atomic<bool> decoding_{false};
    std::mutex loadMutex_;
    QString loadingCopy_;    // the copy the worker is writing or decoding
    QStringList unclaimed_;  // copies made, their answer not yet taken

    PreviewArea* area_;
    QPushButton* buttonPrevious_;
    QPushButton* buttonNext_;
    QLabel* labelNumberImage_;
    QCheckBox* checkBoxRestore_;
    QGroupBox* groupBoxImage_;
    QLabel* labelFileName_;
    QLabel* labelFolder_;
    QLabel* labelSize_;
    QLabel* labelRecovery_;
    QLabel* labelCamera_;
    QLabel* labelDate_;
    QLabel* labelDiaf_;
    QLabel* labelExposure_;
    QLabel* labelFocus_;
    QPushButton* buttonRestore_;
    QPushButton* buttonClose_;
};

}  // namespace vormand::app
