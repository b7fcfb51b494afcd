// The delivery page of the disc and FTP targets: the FTP settings, the
// upload progress, the disc settings and the burn progress as inner pages.
#pragma once

#include "app/wizard/page_frame.h"
#include "app/wizard/pages.h"

class QStackedWidget;
class QLineEdit;
class QSpinBox;
class QCheckBox;
class QComboBox;

namespace vormand::app {

class DeliveryPage : public PageFrame {
    Q_OBJECT
public:
    explicit DeliveryPage(QWidget* parent = nullptr);

    int InnerPage() const;
    void SetInnerPage(int page);
    // The files waiting in the restore folder (RestoreSummaryText).
    void SetFilesSummary(const QString& text);
    void Retranslate();

    QStackedWidget* Inner() const { return inner_; }
    ProgressPage* UploadProgress() const { return upload_; }
    ProgressPage* BurnProgress() const { return burn_; }
    QLineEdit* Server() const { return server_; }
    QLineEdit* Password() const { return password_; }
    QComboBox* Devices() const { return devices_; }

signals:
    // ButtonShowFiles / ButtonShowFilesDVD.
    void showFilesRequested();

private:
    QWidget* MakeFtpSettings();
    QWidget* MakeDiscSettings();

    QStackedWidget* inner_;
    QLabel* ftpFiles_ = nullptr;
    QLabel* discFiles_ = nullptr;
    QLineEdit* server_ = nullptr;
    QSpinBox* port_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QCheckBox* passive_ = nullptr;
    QComboBox* devices_ = nullptr;
    QComboBox* speed_ = nullptr;
    QLineEdit* discLabel_ = nullptr;
    ProgressPage* upload_;
    ProgressPage* burn_;
};

}  // namespace vormand::app
