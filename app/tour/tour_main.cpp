// SPDX-License-Identifier: GPL-3.0-or-later
// vormand-tour: drives the real window for pictures and timings. Not a part
// of the package: tools/take-screenshots and bench/wizard.sh run it.
//
//   vormand-tour --screenshot-tour DIR CARD BIG
//   vormand-tour --screenshot-services DIR
//   vormand-tour --bench-first-paint
//   vormand-tour --bench-scan-gaps SECONDS BIG
#include "app/localisation/message_box.h"
#include "app/services/crash_window.h"
#include "app/services/wizard_services.h"
#include "app/tour/bench_probe.h"
#include "app/tour/screenshot_tour.h"
#include "app/tour/services_screenshots.h"
#include "app/wizard/main_window.h"
#include "app/wizard/start_up.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// Runs the chosen modes on one real window. The exit code comes from a mode's own handler, not
// from app.exec(); if no handler sets it, the code is 0.
int main(int argc, char** argv) {
    vormand::VormandApplication app(argc, argv);
    vormand::app::NameApplication(VORMAND_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Walks the Vormand window for screenshots and benchmarks."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"SOURCES"_s, u"The tour's card and big volume, or the scanned volume."_s);
    QCommandLineOption tour(u"screenshot-tour"_s, u"Walks the wizard and saves a picture of every page."_s,
                            u"folder"_s);
    QCommandLineOption servicesShots(u"screenshot-services"_s,
                                     u"Saves pictures of the update, news, review and crash windows."_s, u"folder"_s);
    QCommandLineOption firstPaint(u"bench-first-paint"_s, u"Prints the time to the first painted window."_s);
    QCommandLineOption scanGaps(u"bench-scan-gaps"_s, u"Measures event-loop gaps during a full scan."_s,
                                u"seconds"_s);
    parser.addOptions({tour, servicesShots, firstPaint, scanGaps});
    // Qt's process() prints help or the version and exits. It also exits on an unknown option.
    parser.process(app);
    QStringList sources;
    // Positional arguments become absolute paths here, so the window and the tour get full paths
    // whatever the working directory.
    for (const QString& argument : parser.positionalArguments()) sources << QFileInfo(argument).absoluteFilePath();
    const bool touring = parser.isSet(tour);
    // The tour takes exactly two sources: the card first, the big volume second.
    if (touring && sources.size() != 2) {
        std::fprintf(stderr, "vormand-tour: --screenshot-tour needs CARD and BIG\n");
        return 2;
    }
    // With none of the four modes set, showHelp(2) prints the usage and exits with code 2.
    if (!touring && !parser.isSet(servicesShots) && !parser.isSet(firstPaint) && !parser.isSet(scanGaps)) {
        parser.showHelp(2);
    }

    vormand::app::PrepareApplication(app);
    vormand::app::MainWindow::Options options;
    // Only the scan benchmark opens with a source. value(0) yields an empty string when no path
    // was given.
    if (parser.isSet(scanGaps)) options.source = sources.value(0);
    vormand::app::MainWindow window(options);
    vormand::app::InstallCrashReporting(window);
    window.show();
    // The services pictures return before the event loop starts, so any other mode named with it
    // does not run.
    if (parser.isSet(servicesShots))
        return vormand::app::TakeServicesScreenshots(window, parser.value(servicesShots)) ? 0 : 1;

    // Modes can be combined. Whichever handler fires first closes the window, and a later handler
    // may overwrite result.
    int result = 0;
    // Declared before walk, so the temporary folder is destroyed after the tour that was handed
    // its path.
    std::unique_ptr<QTemporaryDir> restoreFolder;
    std::unique_ptr<vormand::app::ScreenshotTour> walk;
    if (touring) {
        restoreFolder = std::make_unique<QTemporaryDir>();
        // The big volume is added first, then the card.
        window.AddSource(sources.at(1));
        window.AddSource(sources.at(0));
        walk = std::make_unique<vormand::app::ScreenshotTour>(window, parser.value(tour), sources.at(0), sources.at(1),
                                                              restoreFolder->path());
        // A failed tour yields exit code 1. Closing the window is what lets app.exec() return,
        // under Qt's default of quitting when the last window closes.
        QObject::connect(walk.get(), &vormand::app::ScreenshotTour::finished, &app, [&](bool ok) {
            result = ok ? 0 : 1;
            window.close();
        });
        walk->Start();
    }
    if (parser.isSet(firstPaint)) {
        auto* probe = new vormand::app::FirstPaintProbe(window);
        // The time is printed with one decimal; for example, 84.27 ms prints as "first_paint_ms
        // 84.3".
        QObject::connect(probe, &vormand::app::FirstPaintProbe::painted, &app, [&](double ms) {
            std::printf("first_paint_ms %.1f\n", ms);
            window.close();
        });
    }
    if (parser.isSet(scanGaps)) {
        // Closing during the scan asks; the benchmark answers Yes.
        vormand::SetMessageBoxAnswerer([](const vormand::MessageBoxRequest&) { return vormand::kIdYes; });
        // A seconds value that is not a number gives toInt() 0.
        auto* probe = new vormand::app::ScanGapProbe(window, parser.value(scanGaps).toInt());
        QObject::connect(probe, &vormand::app::ScanGapProbe::measured, &app,
                         [&](double maxGap, double p99, double maxGapCpu, int turns, int gauge) {
                             std::printf("max_gap_ms %.1f\np99_gap_ms %.1f\nmax_gap_gui_cpu_ms %.1f\nturns %d\n"
                                         "gauge %d\n",
                                         maxGap, p99, maxGapCpu, turns, gauge);
                             // The run passes only when the largest gap is at most 100 ms: 100.0
                             // gives 0, 100.1 gives 1.
                             result = maxGap <= 100.0 ? 0 : 1;
                             window.close();
                         });
        // The zero-delay timer fires only once app.exec() is running, so measuring starts inside
        // the live event loop.
        QTimer::singleShot(0, probe, &vormand::app::ScanGapProbe::Start);
    }
    app.exec();
    return result;
}
