// SPDX-License-Identifier: GPL-3.0-or-later
// The update window ("Обновление"): checks the update list in the
// background and shows one of three outcomes: the check failed, this is
// the newest version, or a newer version with its news and a button that
// opens the download page. Nothing downloaded is ever run.
#pragma once

#include "app/services/services_context.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QWidget;

namespace vormand {

class TFormUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFormUpdate(ServicesContext context, QWidget* parent = nullptr);
    ~TFormUpdate() override;

    // The first-activation step: starts the download (once).
    void StartCheck();
    // At start-up the window stays hidden unless a newer version is found.
    void SetShowWhenNewer(bool show) { showWhenNewer_ = show; }
    // 0 while checking, else the UpdateOutcome.
    int Outcome() const { return tag_; }
    bool Cancelled() const { return cancelled_; }
    // ShowResult: the downloaded list (or the failure) decides what is shown.
    void ShowResult(const DownloadResult& result);

    QWidget* PanelCheck() const { return panelCheck_; }
    QWidget* PanelClient() const { return panelClient_; }
    QLabel* LabelCheck() const { return labelCheck_; }
    QLabel* LabelVersion() const { return labelVersion_; }
    QLabel* NewsLine(int k) const { return lines_[k - 1]; }
    QPushButton* ButtonCancel() const { return buttonCancel_; }
    QPushButton* ButtonMiddle() const { return buttonMiddle_; }
    QPushButton* ButtonClose() const { return buttonClose_; }

signals:
    // The outcome is known (not sent after a cancel).
    void checked(int outcome);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void ShowCheckPanel(const QString& text);

    ServicesContext context_;
    QPointer<BackgroundDownload> download_;
    bool firstActive_ = true;
    bool cancelled_ = false;
    bool showWhenNewer_ = false;
    int tag_ = 0;
    QWidget* panelCheck_ = nullptr;
    QWidget* panelClient_ = nullptr;
    QLabel* labelCheck_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    QLabel* labelVersion_ = nullptr;
    QLabel* labelText_ = nullptr;
    QLabel* lines_[5] = {};
    QPushButton* buttonCancel_ = nullptr;
    QPushButton* buttonMiddle_ = nullptr;
    QPushButton* buttonClose_ = nullptr;
};

// CheckForUpdatesOnStart: nothing (false) when the last check is less than
// 5 days away; else starts a hidden check whose window appears only for a
// newer version, and returns true.
bool CheckForUpdatesOnStart(const ServicesContext& context, QWidget* owner);

// The menu's check: a new window, shown at once, deleted when closed.
TFormUpdate* CheckForUpdatesFromMenu(const ServicesContext& context, QWidget* owner);

}  // namespace vormand
