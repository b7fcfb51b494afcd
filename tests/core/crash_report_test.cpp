// SPDX-License-Identifier: GPL-3.0-or-later
// The crash report's lines: the groups each page adds, the masked
// passwords, and the system description read from os-release and uname.
#include "core/support/crash_report.h"
#include "core/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vormand;

namespace {

// Fills every field the report prints on any page; each test then sets `step` and its own page's
// fields. `system` is read from the running machine, so the tests pin only its "System
// information: " header line, never what follows it.
CrashContext Base() {
    CrashContext c;
    c.productName = "Vormand";
    c.version = "1.31";
    c.message = "boom";
    c.screenWidth = 1280;
    c.screenHeight = 900;
    c.activeForm = "vormand::app::MainWindow";
    c.system = DescribeSystem();
    c.selectedDisk = "/dev/sdb1";
    c.diskSize = "14,9 ГБ";
    c.diskFree = "2,00 ГБ";
    return c;
}

}  // namespace

// Step 0 is the first page. The first five lines are fixed in order: product with version,
// message, resolution, active form, then the system header. The disk group is the report's last
// four lines.
TEST(CrashReport, FirstPageHasNoRestoredFilesGroup) {
    CrashContext c = Base();
    c.step = 0;
    const QStringList lines = CrashReportLines(c);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"Vormand 1.31", "Message: boom", "Resolution: 1280x900",
                                            "Active form: vormand::app::MainWindow", "System information: "}));
    // The step label has no space after its colon, unlike the other labels, so only this exact
    // text matches.
    EXPECT_TRUE(lines.contains("Step:0"));
    // Taking everything from the group's header to the end pins both the order (device, size, free
    // space) and that nothing follows. The free-space line carries no colon.
    EXPECT_EQ(lines.mid(lines.indexOf("Selected Disk Information:")),
              (QStringList{"Selected Disk Information:", "Selected Disk: /dev/sdb1", "Size of Disk: 14,9 ГБ",
                           "Free space 2,00 ГБ"}));
    // With both optionals reset, as for a drive whose size cannot be read, both the size and
    // free-space lines are dropped. The device line becomes the last one.
    c.diskSize.reset();
    c.diskFree.reset();
    EXPECT_EQ(CrashReportLines(c).last(), "Selected Disk: /dev/sdb1") << "an unreadable drive drops both lines";
}

// Step 8 with an FTP block: the restored-files group is followed by the FTP fields, then the proxy
// fields, then "Log: " with each log entry on a line of its own.
TEST(CrashReport, FtpPageShowsItsFieldsWithPasswordsMasked) {
    CrashContext c = Base();
    c.step = 8;
    c.selectedPath = 3;
    c.restoredFolder = "/home/u/.local/share/Zorv Software/Vormand/13122026/";
    c.restoredCount = 4;
    c.restoredBytes = 123456;
    // Positional fields, as the expected tail shows: host, port, folder, user, password, proxy
    // host, proxy port, proxy user, proxy password, log lines.
    c.ftp = CrashFtpFields{"ftp.example.net", "21", "photos", "anna", "s3cret!",
                           "proxy.lan", "3128", "bob", "pr0xy", {"Подключение к серверу ftp.example.net", "530 Login incorrect."}};
    const QStringList lines = CrashReportLines(c);
    const QStringList tail = lines.mid(lines.indexOf("Restored Files: "));
    // Both passwords become eight asterisks although "s3cret!" has 7 characters and "pr0xy" 5, so
    // the mask does not give away a length.
    EXPECT_EQ(tail, (QStringList{"Restored Files: ", "Selected Path: 3",
                                 "Restored Folder: /home/u/.local/share/Zorv Software/Vormand/13122026/",
                                 "Count of Restored Files: 4", "Size of Restored Files: 123456", "FTP: ",
                                 "Host: ftp.example.net", "Port: 21", "Folder: photos", "UserName: anna",
                                 "Password: ********", "Proxy Settings: ", "Host: proxy.lan", "Port: 3128",
                                 "User: bob", "Password: ********", "Log: ", "Подключение к серверу ftp.example.net",
                                 "530 Login incorrect."}));
    // The whole joined report is searched, not just the password lines, so neither password may
    // appear anywhere.
    EXPECT_FALSE(lines.join('\n').contains("s3cret")) << "no password reaches the report";
    EXPECT_FALSE(lines.join('\n').contains("pr0xy"));
    // An empty value maps to an empty string, not to asterisks.
    EXPECT_EQ(MaskPassword(QString()), QString()) << "an empty field stays empty";
}

// The disc page with `restoredFolder` unset: its line stays with an empty value, while the count
// and size lines are absent because they were never set.
TEST(CrashReport, DiscPageAndAnUnsetRestoreFolder) {
    CrashContext c = Base();
    c.step = 8;
    c.selectedPath = 2;
    // Positional fields: device line, speed, free-space text, volume label, folder name. The group
    // header is "DVD : " with a space before the colon, unlike the device's "DVD: ".
    c.disc = CrashDiscFields{"/dev/sr0 HL-DT-ST DVDRAM", "8x", "Доступно 4,38 ГБ на диске", "RECOVERED", "Photos"};
    const QStringList lines = CrashReportLines(c);
    const QStringList tail = lines.mid(lines.indexOf("Restored Files: "));
    EXPECT_EQ(tail, (QStringList{"Restored Files: ", "Selected Path: 2", "Restored Folder: ", "DVD : ",
                                 "DVD: /dev/sr0 HL-DT-ST DVDRAM", "Speed: 8x", "Disk Size: Доступно 4,38 ГБ на диске",
                                 "VolumeCD: RECOVERED", "CD Folder Name: Photos"}));
}

// Name, edition and company come from a sample os-release in a temporary directory. Bitness,
// platform, build and major come from the running machine, hence the looser checks on them.
TEST(CrashReport, SystemDescriptionFromOsRelease) {
    QTemporaryDir dir;
    QFile file(dir.filePath("os-release"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# comment\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
               "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n");
    file.close();
    const SystemDescription system = DescribeSystem(file.fileName());
    // company is taken from ID and name from NAME rather than PRETTY_NAME; edition is taken from
    // VERSION. The comment line and the quotes are not carried over.
    EXPECT_EQ(system.company, "debian");
    EXPECT_EQ(system.name, "Debian GNU/Linux");
    EXPECT_EQ(system.edition, "12 (bookworm)");
    // Holds only when run on a 64-bit host.
    EXPECT_EQ(system.bitness, "64-bit");
    EXPECT_TRUE(system.platform.startsWith("Linux ")) << system.platform.toStdString();
    EXPECT_FALSE(system.build.isEmpty());
    // major must parse as a number above 2; text that fails to parse gives 0 and fails.
    EXPECT_GT(system.major.toInt(), 2);
    // No file at all: a plain name rather than nothing.
    EXPECT_EQ(DescribeSystem(dir.filePath("missing")).name, "Linux");
}
