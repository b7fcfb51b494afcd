// SPDX-License-Identifier: GPL-3.0-or-later
// vormand: the recovery wizard.
#include "app/services/crash_window.h"
#include "app/services/wizard_services.h"
#include "app/wizard/main_window.h"
#include "app/wizard/single_instance.h"
#include "app/wizard/start_up.h"
#include "core/support/app_data.h"
#include "core/support/usage_reporter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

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
    vormand::app::NameApplication(VORMAND_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Vormand: finds and restores deleted files."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(u"SOURCE"_s, u"A device (/dev/sdb1) or disk image to start with."_s, u"[SOURCE]"_s);
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    const QString source = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).absoluteFilePath();

    vormand::app::SingleInstance instance;
    if (instance.SendToRunning(source)) return 0;
    instance.Listen();

    vormand::app::PrepareApplication(app);
    vormand::app::MainWindow::Options options;
    options.source = source;
    vormand::app::MainWindow window(options);
    vormand::app::InstallCrashReporting(window);
    QObject::connect(&instance, &vormand::app::SingleInstance::activationRequested, &window,
                     &vormand::app::MainWindow::ActivateFromOtherInstance);
    window.show();
    const int result = app.exec();
    vormand::UsageReporter::Instance().FinalSDK();
    return result;
}
