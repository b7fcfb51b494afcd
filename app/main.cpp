// vormand: the recovery wizard.
#include "app/controls/skin.h"
#include "app/localisation/localize_form.h"
#include "app/localisation/message_box.h"
#include "app/services/crash_window.h"
#include "app/services/services_screenshots.h"
#include "app/services/wizard_services.h"
#include "app/wizard/bench_probe.h"
#include "app/wizard/main_window.h"
#include "app/wizard/screenshot_tour.h"
#include "app/wizard/single_instance.h"
#include "core/support/app_data.h"
#include "core/support/settings.h"
#include "core/texts/string_table.h"
#include "core/support/usage_reporter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void ChooseLanguage() {
    const std::unique_ptr<QSettings> store = vormand::OpenSettings();
    if (!vormand::ApplyLanguage(vormand::StartupLanguage(vormand::LoadMainSettings(*store).language)))
        vormand::Localization::Instance().UseBuiltInTexts();
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before anything else: no display, settings or log are needed
    // to say which version is installed, and root may ask too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vormand %s\n", VORMAND_VERSION);
            return 0;
        }
    }
    vormand::WriteLog(u"TOR"_s);
    // A desktop program run as root would write root-owned settings and
    // folders into the user's home; reading devices needs the disk group only.
    if (geteuid() == 0 && qEnvironmentVariable("VORMAND_ALLOW_ROOT") != u"1"_s) {
        std::fprintf(stderr,
                     "vormand: do not run the desktop program as root. To read devices, add your user to "
                     "the group 'disk' (sudo usermod -aG disk $USER, then log in again), or use vormand-cli "
                     "with sudo.\n");
        return 1;
    }
    // Its notify() turns an exception that reaches the event loop into the crash report.
    vormand::VormandApplication app(argc, argv);
    QApplication::setApplicationName(u"Vormand"_s);
    QApplication::setOrganizationName(u"Zorv Software"_s);
    QApplication::setApplicationDisplayName(u"Vormand"_s);
    QApplication::setDesktopFileName(u"vormand"_s);
    QApplication::setApplicationVersion(QStringLiteral(VORMAND_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Vormand: finds and restores deleted files."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"SOURCE"_s, u"A device (/dev/sdb1) or disk image to start with."_s, u"[SOURCE]"_s);
    // tools/take-screenshots: vormand --screenshot-tour DIR CARD BIG
    QCommandLineOption tour(u"screenshot-tour"_s, u"Walks the wizard and saves a picture of every page."_s,
                            u"folder"_s);
    tour.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(tour);
    // tools/take-screenshots: vormand --screenshot-services DIR
    QCommandLineOption servicesShots(u"screenshot-services"_s,
                                     u"Saves pictures of the update, news, review and crash windows."_s, u"folder"_s);
    servicesShots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(servicesShots);
    // bench/wizard.sh: vormand --bench-first-paint; vormand --bench-scan-gaps SECONDS BIG
    QCommandLineOption firstPaint(u"bench-first-paint"_s, u"Prints the time to the first painted window."_s);
    firstPaint.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(firstPaint);
    QCommandLineOption scanGaps(u"bench-scan-gaps"_s, u"Measures event-loop gaps during a full scan."_s,
                                u"seconds"_s);
    scanGaps.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(scanGaps);
    parser.process(app);
    QStringList sources;
    for (const QString& argument : parser.positionalArguments()) sources << QFileInfo(argument).absoluteFilePath();
    const QString source = sources.value(0);
    const bool touring = parser.isSet(tour);
    const bool shootingServices = parser.isSet(servicesShots);
    const bool benchmarking = parser.isSet(firstPaint) || parser.isSet(scanGaps);
    if (touring && sources.size() != 2) {
        std::fprintf(stderr, "vormand: --screenshot-tour needs CARD and BIG\n");
        return 2;
    }

    vormand::app::SingleInstance instance;
    if (!touring && !benchmarking && !shootingServices) {
        if (instance.SendToRunning(source)) return 0;
        instance.Listen();
    }

    ChooseLanguage();
    vormand::InstallQtTranslations();
    vormand::ApplySkin(app);
    vormand::app::MainWindow::Options options;
    options.source = touring ? QString() : source;
    vormand::app::MainWindow window(options);
    vormand::app::InstallCrashReporting(window);
    QObject::connect(&instance, &vormand::app::SingleInstance::activationRequested, &window,
                     &vormand::app::MainWindow::ActivateFromOtherInstance);
    window.show();
    if (shootingServices)
        return vormand::app::TakeServicesScreenshots(window, parser.value(servicesShots)) ? 0 : 1;
    std::unique_ptr<QTemporaryDir> restoreFolder;
    std::unique_ptr<vormand::app::ScreenshotTour> walk;
    int tourResult = 0;
    if (touring) {
        restoreFolder = std::make_unique<QTemporaryDir>();
        window.AddSource(sources.at(1));
        window.AddSource(sources.at(0));
        walk = std::make_unique<vormand::app::ScreenshotTour>(window, parser.value(tour), sources.at(0), sources.at(1),
                                                              restoreFolder->path());
        QObject::connect(walk.get(), &vormand::app::ScreenshotTour::finished, &app, [&](bool ok) {
            tourResult = ok ? 0 : 1;
            window.close();
        });
        walk->Start();
    }
    int benchResult = 0;
    if (parser.isSet(firstPaint)) {
        auto* probe = new vormand::app::FirstPaintProbe(window);
        QObject::connect(probe, &vormand::app::FirstPaintProbe::painted, &app, [&](double ms) {
            std::printf("first_paint_ms %.1f\n", ms);
            window.close();
        });
    }
    if (parser.isSet(scanGaps)) {
        // Closing during the scan asks; the benchmark answers Yes.
        vormand::SetMessageBoxAnswerer([](const vormand::MessageBoxRequest&) { return vormand::kIdYes; });
        auto* probe = new vormand::app::ScanGapProbe(window, parser.value(scanGaps).toInt());
        QObject::connect(probe, &vormand::app::ScanGapProbe::measured, &app,
                         [&](double maxGap, double p99, double maxGapCpu, int turns, int gauge) {
                             std::printf("max_gap_ms %.1f\np99_gap_ms %.1f\nmax_gap_gui_cpu_ms %.1f\nturns %d\n"
                                         "gauge %d\n",
                                         maxGap, p99, maxGapCpu, turns, gauge);
                             benchResult = maxGap <= 100.0 ? 0 : 1;
                             window.close();
                         });
        QTimer::singleShot(0, probe, &vormand::app::ScanGapProbe::Start);
    }
    const int result = app.exec();
    vormand::UsageReporter::Instance().FinalSDK();
    if (benchmarking) return benchResult;
    return touring ? tourResult : result;
}
