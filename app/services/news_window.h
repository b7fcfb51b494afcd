// SPDX-License-Identifier: GPL-3.0-or-later
// The news prompt: every 2 days the announcement file and its picture are
// fetched in the background; a complete announcement newer than the last
// one shown opens the news window.
#pragma once

#include "app/services/services_context.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vormand {

class TFormNews : public QDialog {
    Q_OBJECT
public:
    explicit TFormNews(ServicesContext context, QWidget* parent = nullptr);
    ~TFormNews() override;

    // FillNews: true when the announcement is complete and due; fills the window.
    bool FillNews(const QString& text, const QImage& picture);

    int LastShownId() const { return lastShownId_; }
    QLabel* LabelTitle() const { return labelTitle_; }
    QLabel* Picture() const { return image_; }
    QLabel* LabelTextNews() const { return labelText_; }
    QCheckBox* CheckBox() const { return checkBox_; }
    QPushButton* ButtonURL() const { return buttonUrl_; }
    QPushButton* ButtonClose() const { return buttonClose_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    ServicesContext context_;
    int lastShownId_ = -1;
    bool filled_ = false;
    QLabel* labelTitle_ = nullptr;
    QLabel* image_ = nullptr;
    QLabel* labelText_ = nullptr;
    QCheckBox* checkBox_ = nullptr;
    QPushButton* buttonUrl_ = nullptr;
    QPushButton* buttonClose_ = nullptr;
};

// The news worker: both downloads, then the showing step on the owner's thread.
class NewsCheck : public QObject {
    Q_OBJECT
public:
    NewsCheck(ServicesContext context, QWidget* owner);
    void Start();

signals:
    // The showing step ran; window is null when nothing was shown.
    void done(vormand::TFormNews* window);

private:
    void OneFinished();

    ServicesContext context_;
    QPointer<QWidget> owner_;
    BackgroundDownload* text_ = nullptr;
    BackgroundDownload* picture_ = nullptr;
    DownloadResult textResult_;
    DownloadResult pictureResult_;
    int pending_ = 0;
};

// CheckNewsOnStart: true when a news download was started.
bool CheckNewsOnStart(const ServicesContext& context, QWidget* owner, bool firstRun);

// A picture from downloaded bytes, EXIF orientation applied; null when undecodable.
QImage DecodeNewsPicture(const QByteArray& bytes);

}  // namespace vormand
