// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/support/crash_report.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace vormand {

namespace {

// Builds the crash report's text. DescribeSystem fills a SystemDescription from an os-release
// file, read as KEY=value lines into a hash, and from uname. CrashReportLines turns a CrashContext
// holding that description into labelled lines in a fixed order. Groups for the restored files,
// the FTP page and the disc page are added only when the context says they apply, and each
// password passes through MaskPassword first. The constant is the last wizard step index whose
// report leaves out the restored-files group.
constexpr int kLastPageWithoutRestore = 6;

// Trims the value, drops one pair of matching outer quotes, then unescapes a backslash before a
// backslash, dollar, double quote or backquote: the raw text "a\"b", with its quotes, becomes a"b.
// A lone quote or a mismatched pair is kept as is.
QString Unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    // The shell escapes os-release allows inside double quotes.
    static const QRegularExpression escaped(QStringLiteral(R"(\\([\\$"`]))"));
    value.replace(escaped, QStringLiteral("\\1"));
    return value;
}

// Returns the path when the file opened and an empty string when it did not, which DescribeSystem
// uses to try the next file; a file that opens but holds no usable lines still counts as read.
// Lines without '=', or with nothing before it, are skipped, and a key seen twice keeps its last
// value because insert replaces.
QString ReadOsRelease(const QString& path, QHash<QString, QString>& values) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The file is a few hundred bytes; a bound keeps a strange one harmless.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) continue;
        values.insert(line.left(equals).trimmed(), Unquote(line.mid(equals + 1)));
    }
    return path;
}

// The list holds names that need an exact match, such as alpha and s390x; any other name ending in
// 64 also counts.
bool Is64BitMachine(const QString& machine) {
    static const QStringList kMachines = {QStringLiteral("x86_64"),  QStringLiteral("aarch64"),
                                          QStringLiteral("ppc64"),   QStringLiteral("ppc64le"),
                                          QStringLiteral("s390x"),   QStringLiteral("riscv64"),
                                          QStringLiteral("mips64"),  QStringLiteral("loongarch64"),
                                          QStringLiteral("sparc64"), QStringLiteral("alpha"),
                                          QStringLiteral("ia64")};
    return kMachines.contains(machine) || machine.endsWith(u"64");
}

}  // namespace

// An explicit path is read alone, with no fallback; without one, /usr/lib/os-release is read only
// when /etc/os-release cannot be opened. Missing keys leave company and edition empty and name as
// Linux.
SystemDescription DescribeSystem(const QString& osRelease) {
    SystemDescription system;
    QHash<QString, QString> values;
    if (!osRelease.isEmpty())
        ReadOsRelease(osRelease, values);
    else if (ReadOsRelease(QStringLiteral("/etc/os-release"), values).isEmpty())
        ReadOsRelease(QStringLiteral("/usr/lib/os-release"), values);
    system.company = values.value(QStringLiteral("VENDOR_NAME"), values.value(QStringLiteral("ID")));
    system.name = values.value(QStringLiteral("NAME"), QStringLiteral("Linux"));
    system.edition = values.value(QStringLiteral("VERSION"));
    if (system.edition.isEmpty()) system.edition = values.value(QStringLiteral("VERSION_ID"));
    if (system.edition.isEmpty()) system.edition = values.value(QStringLiteral("BUILD_ID"));

    utsname names{};
    // When uname fails, platform, build, bitness and both version numbers stay empty.
    if (uname(&names) == 0) {
        const QString machine = QString::fromUtf8(names.machine);
        system.platform = QString::fromUtf8(names.sysname) + u' ' + machine;
        system.build = QString::fromUtf8(names.release);
        // Either test is enough: a 32-bit process on a 64-bit kernel still reports 64-bit, and a
        // 64-bit process does too, whatever uname calls the machine.
        system.bitness = Is64BitMachine(machine) || sizeof(void*) == 8 ? QStringLiteral("64-bit")
                                                                        : QStringLiteral("32-bit");
        // The release up to its first '-' is split on dots: "6.1.0-18-amd64" gives "6.1.0", so
        // major is "6" and minor "1"; value() returns an empty string for a missing part, so a
        // release of "6" leaves minor empty.
        const QStringList numbers = system.build.section(u'-', 0, 0).split(u'.');
        system.major = numbers.value(0);
        system.minor = numbers.value(1);
    }
    return system;
}

QString MaskPassword(const QString& password) {
    // Always eight asterisks, so the report does not show the password's length either.
    return password.isEmpty() ? QString() : QStringLiteral("********");
}

QStringList CrashReportLines(const CrashContext& c) {
    QStringList lines;
    lines << c.productName + u' ' + c.version;
    lines << QStringLiteral("Message: ") + c.message;
    lines << QStringLiteral("Resolution: %1x%2").arg(c.screenWidth).arg(c.screenHeight);
    lines << QStringLiteral("Active form: ") + c.activeForm;
    lines << QStringLiteral("System information: ");
    lines << QStringLiteral("Company: ") + c.system.company;
    lines << QStringLiteral("OS: ") + c.system.name;
    lines << QStringLiteral("Ver: ") + c.system.edition;
    lines << QStringLiteral("Bit: ") + c.system.bitness;
    lines << QStringLiteral("Platform: ") + c.system.platform;
    lines << QStringLiteral("Build: ") + c.system.build;
    lines << QStringLiteral("Major: ") + c.system.major;
    lines << QStringLiteral("Minor: ") + c.system.minor;
    lines << QStringLiteral("Step:") + QString::number(c.step);
    lines << QStringLiteral("Selected Disk Information:");
    lines << QStringLiteral("Selected Disk: ") + c.selectedDisk;
    // Both sizes must be present; if either is missing, neither line is written.
    if (c.diskSize && c.diskFree) {
        lines << QStringLiteral("Size of Disk: ") + *c.diskSize;
        lines << QStringLiteral("Free space ") + *c.diskFree;
    }
    // Only from step 7 on; at step 6 or below the whole restored-files group is left out.
    if (c.step > kLastPageWithoutRestore) {
        lines << QStringLiteral("Restored Files: ");
        lines << QStringLiteral("Selected Path: ") + QString::number(c.selectedPath);
        lines << QStringLiteral("Restored Folder: ") + c.restoredFolder;
        // The folder line is always written in this group, but count and size follow only once a
        // folder was named.
        if (!c.restoredFolder.isEmpty()) {
            lines << QStringLiteral("Count of Restored Files: ") + QString::number(c.restoredCount);
            lines << QStringLiteral("Size of Restored Files: ") + QString::number(c.restoredBytes);
        }
    }
    if (c.ftp) {
        const CrashFtpFields& f = *c.ftp;
        lines << QStringLiteral("FTP: ");
        lines << QStringLiteral("Host: ") + f.host << QStringLiteral("Port: ") + f.port
              << QStringLiteral("Folder: ") + f.folder << QStringLiteral("UserName: ") + f.userName
              << QStringLiteral("Password: ") + MaskPassword(f.password);
        lines << QStringLiteral("Proxy Settings: ");
        lines << QStringLiteral("Host: ") + f.proxyHost << QStringLiteral("Port: ") + f.proxyPort
              << QStringLiteral("User: ") + f.proxyUser << QStringLiteral("Password: ") + MaskPassword(f.proxyPassword);
        lines << QStringLiteral("Log: ");
        // Each log entry becomes its own report line.
        lines << f.log;
    }
    if (c.disc) {
        const CrashDiscFields& d = *c.disc;
        lines << QStringLiteral("DVD : ");
        lines << QStringLiteral("DVD: ") + d.device << QStringLiteral("Speed: ") + d.speed
              << QStringLiteral("Disk Size: ") + d.freeSpace << QStringLiteral("VolumeCD: ") + d.volumeLabel
              << QStringLiteral("CD Folder Name: ") + d.folderName;
    }
    return lines;
}

}  // namespace vormand
