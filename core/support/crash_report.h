// SPDX-License-Identifier: GPL-3.0-or-later
// The crash report's text: what the program, the system, the wizard step,
// the selected drive and the delivery page in use looked like, with every
// password masked.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vormand {

// The system description of the report, from /etc/os-release and uname(2).
struct SystemDescription {
    QString company;   // VENDOR_NAME, else the distribution's ID
    QString name;      // NAME
    QString edition;   // VERSION (or VERSION_ID, or BUILD_ID for rolling releases)
    QString bitness;   // "64-bit" on a 64-bit machine, even for a 32-bit process
    QString platform;  // kernel name and machine: "Linux x86_64"
    QString build;     // kernel release
    QString major;     // kernel version numbers
    QString minor;
};

// osRelease: the file to read (empty: /etc/os-release, else
// /usr/lib/os-release).
SystemDescription DescribeSystem(const QString& osRelease = QString());

// A password as the report shows it: never the text, only whether one was typed.
QString MaskPassword(const QString& password);

struct CrashFtpFields {
    QString host, port, folder, userName, password;
    QString proxyHost, proxyPort, proxyUser, proxyPassword;
    QStringList log;
};

struct CrashDiscFields {
    QString device, speed, freeSpace, volumeLabel, folderName;
};

struct CrashContext {
    QString productName;
    QString version;
    QString message;
    int screenWidth = 0;
    int screenHeight = 0;
    QString activeForm;
    SystemDescription system;
    int step = 0;  // index of the wizard page
    QString selectedDisk;
    std::optional<QString> diskSize;  // both absent when the drive cannot be read
    std::optional<QString> diskFree;
    int selectedPath = 0;             // 1 folder, 2 disc, 3 FTP
    QString restoredFolder;
    qint64 restoredCount = 0;
    qint64 restoredBytes = 0;
    std::optional<CrashFtpFields> ftp;
    std::optional<CrashDiscFields> disc;
};

// The report lines in their order; the restored-files group only past the
// seventh page, the FTP or disc group only when that sub-page is shown.
QStringList CrashReportLines(const CrashContext& context);

}  // namespace vormand
