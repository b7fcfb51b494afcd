// SPDX-License-Identifier: GPL-3.0-or-later
// Walks the real window along the whole road, as a user would, and saves a
// picture of every page: the README's screenshots come from here
// (tools/take-screenshots).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

namespace vormand::app {

class MainWindow;

class ScreenshotTour : public QObject {
    Q_OBJECT
public:
    // card: an image whose fast scan finds files; big: a large volume whose
    // full scan is still running when its progress page is taken.
    ScreenshotTour(MainWindow& window, QString outputFolder, QString card, QString big, QString restoreFolder);
    void Start();

signals:
    void finished(bool ok);

private:
    struct Step {
        std::function<bool()> ready;  // waited for before the action
        std::function<void()> action;
    };
    void Then(std::function<bool()> ready, std::function<void()> action);
    void Grab(const QString& name);
    void GrabWidget(QWidget* widget, const QString& name);
    void Tick();

    MainWindow& window_;
    QString output_;
    QString card_;
    QString big_;
    QString restoreFolder_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    QTimer timer_;
    int waitedTicks_ = 0;
    bool ok_ = true;
};

}  // namespace vormand::app
