// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tour/screenshot_tour.h"

#include "app/dialogs/filter_dialog.h"
#include "app/dialogs/settings_dialog.h"
#include "app/localisation/message_box.h"
#include "app/wizard/delivery_page.h"
#include "app/wizard/main_window.h"
#include "app/wizard/pages.h"
#include "app/wizard/results_page.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace vormand::app {

using namespace Qt::StringLiterals;

namespace {
// 1200 ticks × 50 ms = 60 s, the longest any one step may wait to become ready.
constexpr int kTickMs = 50;
constexpr int kGiveUpTicks = 1200;  // a minute
}  // namespace

ScreenshotTour::ScreenshotTour(MainWindow& window, QString outputFolder, QString card, QString big,
                               QString restoreFolder)
    : window_(window), output_(std::move(outputFolder)), card_(std::move(card)), big_(std::move(big)),
      restoreFolder_(std::move(restoreFolder)) {
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, &ScreenshotTour::Tick);
}

void ScreenshotTour::Then(std::function<bool()> ready, std::function<void()> action) {
    // Steps run strictly in the order added, and at most one action runs per tick.
    steps_.push_back({std::move(ready), std::move(action)});
}

void ScreenshotTour::Grab(const QString& name) {
    const QString path = output_ + u'/' + name + u".png"_s;
    // A failed save is logged and clears ok_, but the tour goes on; e.g. output "shots" and name
    // "page-0-welcome" give "shots/page-0-welcome.png".
    if (!window_.grab().save(path)) {
        std::fprintf(stderr, "take-screenshots: cannot write %s\n", qPrintable(path));
        ok_ = false;
    }
}

void ScreenshotTour::GrabWidget(QWidget* widget, const QString& name) {
    const QString path = output_ + u'/' + name + u".png"_s;
    // Dialogs are their own top-level windows, so they are grabbed on their own.
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "take-screenshots: cannot write %s\n", qPrintable(path));
        ok_ = false;
    }
}

void ScreenshotTour::Start() {
    // The result of mkpath is not checked; a missing folder shows up as failed saves.
    QDir().mkpath(output_);
    // The restore folder comes from here, so no folder dialog blocks the tour.
    window_.SetFolderChooser([this] { return restoreFolder_; });
    // Questions get Yes: the road goes on.
    SetMessageBoxAnswerer([](const MessageBoxRequest&) { return kIdYes; });

    MainWindow& w = window_;
    // onPage(p) is a readiness test that holds while the window shows page p.
    auto onPage = [&w](int page) { return [&w, page] { return w.CurrentPage() == page; }; };
    auto always = [] { return true; };
    // A settle time for layouts and pictures before each picture.
    auto after = [this](int ms) {
        // The clock starts at the first poll, when the step becomes current, not when the step is
        // added; the shared_ptr gives the copied std::function a state it can change. For example,
        // after(400) becomes ready on the first poll at or after 400 ms, about eight ticks later.
        auto clock = std::make_shared<QElapsedTimer>();
        return [clock, ms] {
            if (!clock->isValid()) clock->start();
            return clock->elapsed() >= ms;
        };
    };

    Then(after(400), [this] { Grab(u"page-0-welcome"_s); });
    Then(always, [&w] { w.NextButton()->click(); });
    Then(after(200), [this] { Grab(u"page-1-drives"_s); });
    Then(always, [&w] { w.NextButton()->click(); });
    Then(after(200), [this] { Grab(u"page-2-mode"_s); });
    Then(always, [&w] { w.Mode()->FastButton()->click(); });
    Then(after(200), [this] { Grab(u"page-3-options"_s); });
    Then(always, [&w] { w.NextButton()->click(); });
    // A no-op step waits until the scan has reached the results page.
    Then(onPage(PageResults), [] {});
    Then(after(300), [this, &w] {
        // The first row is selected so the picture shows a selection.
        w.Results()->List()->setCurrentIndex(w.Results()->List()->model()->index(0, 0));
        Grab(u"page-5-results"_s);
    });
    // The three views of the results and the two dialogs of the results page.
    Then(after(500), [this] { Grab(u"results-thumbnails"_s); });
    Then(always, [&w] { w.Results()->ChooseView(ResultsView::Table); });
    Then(after(200), [this, &w] {
        w.Results()->List()->setCurrentIndex(w.Results()->List()->model()->index(0, 0));
        Grab(u"results-table"_s);
    });
    Then(always, [&w] { w.Results()->ChooseView(ResultsView::List); });
    Then(after(200), [this] { Grab(u"results-list"_s); });
    // Emitting the signal by name opens the filter dialog as its button would; findChild finds it
    // only as a child of the window, and if it is not found, no picture is taken and ok_ is not
    // cleared.
    Then(always, [&w] { QMetaObject::invokeMethod(w.Results(), "filterRequested"); });
    Then(after(300), [this, &w] {
        if (auto* dialog = w.findChild<TFormFiltr*>()) {
            GrabWidget(dialog, u"dialog-filter"_s);
            dialog->reject();
        }
    });
    Then(always, [&w] {
        // The action is found by the object name BuildMainMenu gives it.
        if (QAction* settings = w.MainMenu()->findChild<QAction*>(u"PItem_Settings"_s)) settings->trigger();
    });
    Then(after(300), [this, &w] {
        if (auto* dialog = w.findChild<TFormSettings*>()) {
            GrabWidget(dialog, u"dialog-settings"_s);
            dialog->reject();
        }
    });
    // The large icons are chosen again before the results page is left.
    Then(always, [&w] { w.Results()->ChooseView(ResultsView::LargeIcons); });
    Then(always, [&w] { w.NextButton()->click(); });
    Then(after(200), [this] { Grab(u"page-6-targets"_s); });
    // FTP: restored into the working folder, then the FTP settings.
    Then(always, [&w] { w.Targets()->Button(3)->click(); });
    Then(onPage(PageFTPDVD), [] {});
    Then(after(200), [this, &w] {
        // The server field is filled so the FTP picture does not show it empty.
        w.Delivery()->Server()->setText(u"ftp.example.com"_s);
        Grab(u"page-8-ftp"_s);
    });
    Then(always, [&w] { w.BackButton()->click(); });
    Then(onPage(PageSelectPath), [&w] { w.Targets()->Button(2)->click(); });
    Then(onPage(PageFTPDVD), [] {});
    Then(after(200), [this] { Grab(u"page-8-disc"_s); });
    Then(always, [&w] { w.BackButton()->click(); });
    // A small restore ends before the next tick: the saving page is taken
    // the moment it shows.
    Then(onPage(PageSelectPath), [this, &w] {
        auto grabSaving = std::make_shared<QMetaObject::Connection>();
        *grabSaving = connect(&w, &MainWindow::pageChanged, this, [this, grabSaving](int page) {
            if (page != PageSaving) return;
            Grab(u"page-7-saving"_s);
            disconnect(*grabSaving);
        });
        w.Targets()->Button(1)->click();
    });
    Then(onPage(PageFinal), [] {});
    Then(after(200), [this] { Grab(u"page-9-final"_s); });
    // The progress page, during a full scan of a large volume.
    Then(always, [&w] { w.ThirdButton()->click(); });
    Then(always, [&w] { w.NextButton()->click(); });
    // The second scan runs on the large volume, so it is still going when the progress picture is
    // taken.
    Then(always, [this, &w] { w.AddSource(big_); });
    Then(always, [&w] { w.NextButton()->click(); });
    Then(onPage(PageMode), [&w] { w.Mode()->FullButton()->click(); });
    Then(onPage(PageOptions), [&w] { w.NextButton()->click(); });
    // The remaining time shows after five seconds.
    Then(after(6500), [this] { Grab(u"page-4-progress"_s); });
    timer_.start();
}

void ScreenshotTour::Tick() {
    if (next_ >= steps_.size()) {
        timer_.stop();
        // Closing during the last scan asks too: the answerer stays until then.
        emit finished(ok_);
        SetMessageBoxAnswerer({});
        return;
    }
    Step& step = steps_[next_];
    if (!step.ready()) {
        // waitedTicks_ counts failed polls of the current step only; it is reset whenever a step
        // runs.
        if (++waitedTicks_ > kGiveUpTicks) {
            std::fprintf(stderr, "take-screenshots: step %zu never became ready (page %d)\n", next_,
                         window_.CurrentPage());
            timer_.stop();
            emit finished(false);
            SetMessageBoxAnswerer({});
        }
        return;
    }
    waitedTicks_ = 0;
    // next_ advances before the action, so a Tick run from an event loop inside the action moves
    // on instead of repeating it.
    ++next_;
    step.action();
}

}  // namespace vormand::app
