// SPDX-License-Identifier: GPL-3.0-or-later
// "Make an image of this card first": the copy of a failing card into a
// folder the user picked, with its progress, a stop button and the image
// handed back to the drive list when it is done.
#pragma once

#include "core/recovery/imager.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vormand::app {

class TFormImaging : public QDialog {
    Q_OBJECT
public:
    TFormImaging(const QString& source, const QString& image, const ImagingOptions& options = {},
                 QWidget* parent = nullptr);
    ~TFormImaging() override;
    // Starts the copy; the dialog shows itself.
    void Start();
    QProgressBar* Gauge() const { return gauge_; }
    QLabel* Status() const { return status_; }
    QPushButton* StopButton() const { return stop_; }

signals:
    // The copy is complete (some sectors may stay unread): scan this image.
    void imageReady(const QString& image, const vormand::ImagingResult& result);
    // Stopped or failed: message says why (empty when the user stopped it).
    void imageFailed(const QString& message);

protected:
    void reject() override;

private:
    void Finished(const ImagingResult& result);

    QString source_;
    QString image_;
    ImagingOptions options_;
    ImagingSession* session_;
    QLabel* status_;
    QProgressBar* gauge_;
    QPushButton* stop_;
};

}  // namespace vormand::app
