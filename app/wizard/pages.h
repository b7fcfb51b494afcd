// SPDX-License-Identifier: GPL-3.0-or-later
// The smaller wizard pages: welcome, scan mode, scan progress, restore
// target, saving and the final page.
#pragma once

#include "app/wizard/page_frame.h"

class QProgressBar;
class QPushButton;
class QAbstractButton;

namespace vormand::app {

class WelcomePage : public PageFrame {
    Q_OBJECT
public:
    explicit WelcomePage(QWidget* parent = nullptr);
    // ImageFirstScreen: acts as Next.
    QPushButton* StartButton() const { return start_; }

private:
    QPushButton* start_;
};

class ModePage : public PageFrame {
    Q_OBJECT
public:
    explicit ModePage(QWidget* parent = nullptr);
    QAbstractButton* FastButton() const { return fast_; }
    QAbstractButton* FullButton() const { return full_; }
    QWidget* ButtonsPanel() const { return panel_; }

private:
    QWidget* panel_;
    QAbstractButton* fast_;
    QAbstractButton* full_;
};

// The progress of a long operation: gauge, elapsed and remaining time.
class ProgressPage : public PageFrame {
    Q_OBJECT
public:
    ProgressPage(const QString& name, const QString& titleName, const QString& title, const QString& gaugeName,
                 QWidget* parent = nullptr);
    void SetProgress(int percent, const QString& elapsed, const QString& remaining);
    // Gauge 0, both time labels empty.
    void Reset();
    void Retranslate();
    QProgressBar* Gauge() const { return gauge_; }
    QLabel* ElapsedLabel() const { return elapsed_; }
    QLabel* RemainingLabel() const { return remaining_; }
    // PanelWaitSorting on the scan page.
    QLabel* Notice() const { return notice_; }

private:
    QProgressBar* gauge_;
    QLabel* elapsed_;
    QLabel* remaining_;
    QLabel* notice_;
};

class TargetPage : public PageFrame {
    Q_OBJECT
public:
    explicit TargetPage(QWidget* parent = nullptr);
    // ButtonPath1 folder, ButtonPath2 disc, ButtonPath3 FTP.
    QPushButton* Button(int target) const { return buttons_[target - 1]; }
    void Press(int target);

signals:
    void targetChosen(int target);

private:
    QPushButton* buttons_[3];
};

class FinalPage : public PageFrame {
    Q_OBJECT
public:
    explicit FinalPage(QWidget* parent = nullptr);
    QLabel* Result() const { return result_; }
    QPushButton* OpenButton() const { return open_; }

private:
    QLabel* result_;
    QPushButton* open_;
};

}  // namespace vormand::app
