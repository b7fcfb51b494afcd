// SPDX-License-Identifier: GPL-3.0-or-later
// The results view's own costs, without the engine: a catalogue of found
// files is shown in the list (fill), sorted by each order, searched and
// filtered; for each step the time until its rows are on screen (the view
// painted them) and the longest gap between two turns of the event loop
// from the request until the view settled. Then 9 999 photos with embedded
// pictures are scrolled through in the thumbnail view while the largest gap
// is measured, with the memory the view takes above its catalogue.
//
//   results_view_bench [ENTRIES] [THUMB_ENTRIES] [SCROLL_SECONDS]
#include "app/results/results_model.h"
#include "app/results/thumbnail_cache.h"
#include "app/results/thumbnail_view.h"
#include "app/wizard/results_page.h"
#include "core/support/background_work.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <QEventLoop>

#include <cstdio>
#include <functional>
#include <random>

using namespace vormand;
using namespace vormand::app;
using namespace Qt::StringLiterals;

namespace {

// Lets the views finish their batched layout, so that one step's leftovers
// are not counted in the next.
void Settle() {
    for (int i = 0; i < 100; ++i) QApplication::processEvents();
}

double RssMiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

std::vector<QByteArray> Pictures(int count) {
    std::vector<QByteArray> pictures;
    for (int i = 0; i < count; ++i) {
        QImage image(160, 120, QImage::Format_RGB32);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) image.setPixel(x, y, qRgb((x * 3 + i * 40) % 256, (y * 2 + i * 17) % 256, (x + y + i) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 80);
        pictures.push_back(bytes);
    }
    return pictures;
}

void Build(Catalogue& catalogue, int entries, const std::vector<QByteArray>* pictures,
           const FormatChoices& formats = FormatChoices()) {
    const AdmissionSettings settings = BuildAdmissionSettings(formats, SizeChoice{});
    std::mt19937 random(20260101);
    const char* exts[] = {"jpg", "png", "txt", "doc", "mp4", "zip", "cr2", "pdf"};
    for (int i = 0; i < entries; ++i) {
        FoundRecord record;
        record.index = static_cast<uint32_t>(i);
        if (i % 3) record.longName = u"IMG_%1_%2.%3"_s.arg(random() % 100000).arg(i).arg(QLatin1StringView(exts[i % 8]));
        record.extension = QString::fromLatin1(exts[i % 8]);
        record.size = random() % 50000000;
        if (pictures) {
            const QByteArray& bytes = (*pictures)[static_cast<size_t>(i) % pictures->size()];
            record.hasExif = true;
            record.exif.thumbnail = reinterpret_cast<const uint8_t*>(bytes.constData());
            record.exif.thumbnailSize = static_cast<uint32_t>(bytes.size());
        }
        catalogue.Admit(record, settings, true);
    }
    catalogue.Finish(kFsFat32, false);
}

struct Step {
    qint64 onScreen = -1;  // ms from the request until the view painted its rows
    qint64 worstGap = 0;   // ms, longest event-loop gap from the request until settled
};

// Paints of a view's viewport after the rows came.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(std::function<void()> painted) : painted_(std::move(painted)) {}
    bool armed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (armed && event->type() == QEvent::Paint) {
            armed = false;
            painted_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> painted_;
};

// Runs request (which may return before its rows come) and the event loop
// until the rows are painted, then 300 ms more for the view's batched
// layout; a 1 ms timer records the gaps between turns of the loop.
Step Measure(ResultsPage& page, const std::function<void()>& request) {
    Step step;
    QElapsedTimer clock;
    QEventLoop loop;
    qint64 last = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        step.worstGap = std::max(step.worstGap, now - last);
        last = now;
    });
    QTimer settle;
    settle.setSingleShot(true);
    settle.setInterval(300);
    QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
    PaintWatch watch([&] {
        step.onScreen = clock.elapsed();
        settle.start();
    });
    QWidget* viewport = page.List()->viewport();
    viewport->installEventFilter(&watch);
    const QMetaObject::Connection shown = QObject::connect(&page, &ResultsPage::rowsShown, [&] {
        watch.armed = true;
        // The view may have become another one (the list, the table).
        page.List()->viewport()->installEventFilter(&watch);
        page.List()->viewport()->update();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(60000);
    probe.start();
    clock.start();
    request();
    loop.exec();
    QObject::disconnect(shown);
    viewport->removeEventFilter(&watch);
    page.List()->viewport()->removeEventFilter(&watch);
    return step;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int entries = argc > 1 ? atoi(argv[1]) : 100000;
    const int thumbEntries = argc > 2 ? atoi(argv[2]) : 9999;
    const int scrollSeconds = argc > 3 ? atoi(argv[3]) : 10;

    ResultsPage page;
    page.resize(1100, 760);
    page.show();
    QApplication::processEvents();

    {
        Catalogue catalogue;
        Build(catalogue, entries, nullptr);
        ScanOutcome outcome;
        outcome.end = ScanEnd::Results;
        qint64 worstGap = 0, worstScreen = 0;
        const auto report = [&](const char* what, const Step& step) {
            std::printf("%-36s on screen %6lld ms, longest event-loop gap %4lld ms\n", what, step.onScreen,
                        step.worstGap);
            worstGap = std::max(worstGap, step.worstGap);
            worstScreen = step.onScreen < 0 ? 999999 : std::max(worstScreen, step.onScreen);
        };
        std::printf("%d entries in the list\n", entries);
        report("fill", Measure(page, [&] { page.ShowScan(catalogue, outcome, QString(), QString()); }));
        const std::pair<SortOrder, const char*> sorts[] = {{SortOrder::BySize, "sort by size"},
                                                           {SortOrder::ByFormat, "sort by format"},
                                                           {SortOrder::ByPreview, "sort by preview"},
                                                           {SortOrder::ByName, "sort by name"}};
        for (const auto& [order, what] : sorts) report(what, Measure(page, [&] { page.ChooseSort(order); }));
        report("sort by name, descending", Measure(page, [&] { page.DirectionButton()->click(); }));
        // A newer request over an older one: the size sort gives way to the format sort.
        report("sort by size, then at once by format", Measure(page, [&] {
                   page.ChooseSort(SortOrder::BySize);
                   page.ChooseSort(SortOrder::ByFormat);
               }));
        page.ChooseSort(SortOrder::ByName);
        Settle();
        report("search \"img_1\"", Measure(page, [&] {
                   page.SearchEdit()->setText(u"img_1"_s);
                   page.SearchTimerFired();
               }));
        std::printf("  (%d rows found)\n", page.Model()->rowCount());
        report("search cleared", Measure(page, [&] { page.ClearSearchButton()->click(); }));
        // The filter as the window runs it: the page is cleared, the catalogue
        // admitted again off the window's thread (the scan session's worker),
        // then shown with the search put back.
        FormatChoices pictures;
        for (int f = 0; f < kFormatCount; ++f) pictures.Set(static_cast<Format>(f), GroupOf(static_cast<Format>(f)) == FormatGroup::Images);
        Catalogue filtered;
        page.SearchEdit()->setText(u"img_2"_s);
        page.SearchTimerFired();
        Settle();
        while (page.RowsPending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        {
            BackgroundWork admission(&page);
            QElapsedTimer filterClock;
            qint64 admitted = 0;
            const Step step = Measure(page, [&] {
                filterClock.start();
                const QString search = page.SearchEdit()->text();
                const int count = catalogue.CatalogueCount();
                page.Clear();
                page.ShowWaiting(count);
                admission.Post([&](const JobContext&) { Build(filtered, entries, nullptr, pictures); },
                               [&, search] {
                                   admitted = filterClock.elapsed();
                                   page.ShowScan(filtered, outcome, QString(), QString());
                                   page.SearchEdit()->setText(search);
                                   page.SearchTimerFired();
                               });
            });
            std::printf("filter to pictures: admission off the window's thread %lld ms (the scan session's work)\n",
                        admitted);
            report("filter: shown, search kept", Step{step.onScreen - admitted, step.worstGap});
        }
        std::printf("  (%d rows shown)\n", page.Model()->rowCount());
        std::printf("worst: on screen %lld ms (target 1000), event-loop gap %lld ms (target 100)\n", worstScreen,
                    worstGap);
        page.Clear();
    }

    const std::vector<QByteArray> pictures = Pictures(64);
    Catalogue photos;
    Build(photos, thumbEntries, &pictures);
    QApplication::processEvents();
    const double before = RssMiB();
    ScanOutcome outcome;
    outcome.end = ScanEnd::Results;
    outcome.presentation.switchToPreviewOrder = true;
    page.ShowScan(photos, outcome, QString(), QString());
    QApplication::processEvents();

    ThumbnailView* view = page.ThumbView();
    QScrollBar* bar = view->verticalScrollBar();
    QElapsedTimer loop;
    loop.start();
    qint64 last = 0, worstGap = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = loop.elapsed();
        worstGap = std::max(worstGap, now - last);
        last = now;
    });
    // Scroll from top to bottom in steps of a third of a page, 60 steps a second.
    const int steps = scrollSeconds * 60;
    int step = 0;
    QTimer scroller;
    scroller.setInterval(16);
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        bar->setValue(static_cast<int>(qint64(bar->maximum()) * (step % 240) / 240));
        ++step;
        if (step >= steps) app.quit();
    });
    last = loop.elapsed();
    probe.start();
    scroller.start();
    app.exec();
    page.Thumbnails()->WaitForDone();
    std::printf("scroll %d thumbnails for %d s: largest event-loop gap %lld ms (target 50)\n", thumbEntries,
                scrollSeconds, worstGap);
    std::printf("view memory above the catalogue: %.1f MiB (target 200); picture cache %.1f MiB\n",
                RssMiB() - before, page.Thumbnails()->CachedBytes() / 1048576.0);
    return 0;
}
