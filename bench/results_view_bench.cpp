// SPDX-License-Identifier: GPL-3.0-or-later
// The results view's own costs, without the engine: a catalogue of 100 000
// found files is shown in the list (fill), sorted by each order, searched;
// then 9 999 photos with embedded pictures are scrolled through in the
// thumbnail view while the largest gap between two turns of the event loop
// is measured, with the memory the view takes above its catalogue.
//
//   results_view_bench [ENTRIES] [THUMB_ENTRIES] [SCROLL_SECONDS]
#include "app/results/results_model.h"
#include "app/results/thumbnail_cache.h"
#include "app/results/thumbnail_view.h"
#include "app/wizard/results_page.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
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

void Build(Catalogue& catalogue, int entries, const std::vector<QByteArray>* pictures) {
    const AdmissionSettings settings = BuildAdmissionSettings(FormatChoices(), SizeChoice{});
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
        QElapsedTimer clock;
        clock.start();
        page.ShowScan(catalogue, outcome, QString(), QString());
        Settle();
        std::printf("fill %d entries (list): %lld ms (target 1000)\n", entries, clock.elapsed());

        qint64 worstSort = 0;
        for (SortOrder order : {SortOrder::BySize, SortOrder::ByFormat, SortOrder::ByPreview, SortOrder::ByName}) {
            clock.restart();
            page.ChooseSort(order);
            Settle();
            const qint64 ms = clock.elapsed();
            worstSort = std::max(worstSort, ms);
            std::printf("sort %d: %lld ms\n", static_cast<int>(order), ms);
        }
        clock.restart();
        page.DirectionButton()->click();
        Settle();
        std::printf("sort by name, descending: %lld ms; worst sort %lld ms (target 300)\n", clock.elapsed(),
                    std::max(worstSort, clock.elapsed()));

        page.SearchEdit()->setText(u"img_1"_s);
        clock.restart();
        page.SearchTimerFired();
        Settle();
        std::printf("search \"img_1\" (%d rows): %lld ms (target 200)\n", page.Model()->rowCount(), clock.elapsed());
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
