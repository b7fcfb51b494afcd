// vormand: the recovery wizard.
#include "app/wizard/main_window.h"
#include "app/wizard/single_instance.h"
#include "core/app_data.h"
#include "core/settings.h"
#include "core/string_table.h"
#include "core/usage_reporter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void ChooseLanguage() {
    std::optional<vormand::LanguageChoice> choice;
    const std::unique_ptr<QSettings> store = vormand::OpenSettings();
    const QString stored = vormand::LoadMainSettings(*store).language;
    if (!stored.isEmpty()) choice = vormand::ParseLanguageChoice(stored);
    if (!choice) choice = vormand::LanguageForLocale(QLocale::system());
    if (!vormand::ApplyLanguage(*choice)) vormand::Localization::Instance().UseBuiltInTexts();
}

}  // namespace

int main(int argc, char** argv) {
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Vormand"_s);
    QApplication::setOrganizationName(u"Zorv Software"_s);
    QApplication::setApplicationDisplayName(u"Vormand"_s);
    QApplication::setDesktopFileName(u"vormand"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Vormand: finds and restores deleted files."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"SOURCE"_s, u"A device (/dev/sdb1) or disk image to start with."_s, u"[SOURCE]"_s);
    parser.process(app);
    QString source;
    if (!parser.positionalArguments().isEmpty()) source = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();

    vormand::app::SingleInstance instance;
    if (instance.SendToRunning(source)) return 0;
    instance.Listen();

    ChooseLanguage();
    vormand::app::MainWindow::Options options;
    options.source = source;
    vormand::app::MainWindow window(options);
    QObject::connect(&instance, &vormand::app::SingleInstance::activationRequested, &window,
                     &vormand::app::MainWindow::ActivateFromOtherInstance);
    window.show();
    const int result = app.exec();
    vormand::UsageReporter::Instance().FinalSDK();
    vormand::FlushLog();
    return result;
}
