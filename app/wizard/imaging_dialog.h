// SPDX-License-Identifier: GPL-3.0-or-later
// "Make an image of this card first": the progress of the copy a session
// runs, with a stop button; it closes when the copy ends (what follows is
// the session owner's).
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
    TFormImaging(ImagingSession& session, const QString& image, QWidget* parent = nullptr);
    ~TFormImaging() override;
    QProgressBar* Gauge() const { return gauge_; }
    QLabel* Status() const { return status_; }
    QPushButton* StopButton() const { return stop_; }

protected:
    void reject() override;

private:
    void Finished(const ImagingResult& result);

    ImagingSession& session_;
    QLabel* status_;
    QProgressBar* gauge_;
    QPushButton* stop_;
};

}  // namespace vormand::app
