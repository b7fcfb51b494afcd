// SPDX-License-Identifier: GPL-3.0-or-later
// Driver of bench/delivery.sh: one upload or one burn of a folder, printing
// the seconds it took.
//   vormand_delivery_bench ftp PORT FOLDER     (user "user", password "secret")
//   vormand_delivery_bench burn IMAGE FOLDER
#include "core/net/disc_burner.h"
#include "core/net/ftp_upload.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace vormand;

int main(int argc, char** argv) {
    // The FTP upload reports through signals, which need this application's event loop.
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ftp PORT FOLDER | burn IMAGE FOLDER\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[3]);
    QElapsedTimer clock;
    // Any mode other than "ftp" is treated as a burn.
    if (mode == QLatin1String("ftp")) {
        FtpConnection c;
        c.host = QStringLiteral("127.0.0.1");
        c.port = QString::fromLocal8Bit(argv[2]);
        c.user = QStringLiteral("user");
        c.password = QStringLiteral("secret");
        FtpUpload upload;
        FtpResult r;
        // Every question the upload asks is answered yes, so the run never waits for a person.
        QObject::connect(&upload, &FtpUpload::question, &upload, [&](StringId) { upload.Answer(true); });
        // Stores the result and ends the loop, which lets exec below return.
        QObject::connect(&upload, &FtpUpload::finished, &app, [&](const FtpResult& result) {
            r = result;
            app.quit();
        });
        clock.start();
        upload.Start(c, QStringLiteral("ours"), folder);
        app.exec();
        if (r.outcome != FtpOutcome::Sent) {
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(r.error));
            return 1;
        }
    } else {
        QStringList files;
        // Only the folder's regular files, sorted by name; subfolders are left out.
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) files << f.absoluteFilePath();
        DiscBurner burner;
        burner.ScanDevices({QStringLiteral("stdio:") + QString::fromLocal8Bit(argv[2])});
        // Picks the last device found after scanning the single "stdio:" image.
        burner.SelectDevice(burner.DeviceCount() - 1);
        clock.start();
        if (!burner.StartBurn(files, QStringLiteral("files"), QStringLiteral("BENCH"), 0)) {
            std::fprintf(stderr, "burn failed: %s\n", qPrintable(burner.ErrorText()));
            return 1;
        }
        // StartBurn only starts the burn, so the code waits for it and then checks whether it
        // wrote well.
        burner.WaitForBurn();
        if (!burner.WroteWell()) {
            std::fprintf(stderr, "burn failed: %s\n", qPrintable(burner.ErrorText()));
            return 1;
        }
    }
    // Milliseconds become seconds with three decimals; this is printed only after a success.
    std::printf("%.3f\n", clock.elapsed() / 1000.0);
    return 0;
}
