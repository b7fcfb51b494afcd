// SPDX-License-Identifier: GPL-3.0-or-later
// Burns onto libburn's stdio: pseudo-drive (a file, or a small loop device
// for a disc that is too small) and reads the result back with xorriso.
#include "core/net/disc_burner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <thread>

namespace vormand {
namespace {

// The same seed always yields the same bytes, so each file can be compared byte for byte with what
// is read back. MakeFiles gives each file its own seed, so two files of equal size still differ.
QByteArray Bytes(qint64 size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Standard output and error come back as one text. The call waits at most 120 s, and the exit code
// is stored only when a place for it is given.
QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    process.waitForFinished(120000);
    if (exitCode) *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// Every call reads the burned image as xorriso's input drive, and -abort_on FAILURE makes xorriso
// stop at the first failure.
QString Xorriso(const QString& image, const QStringList& commands) {
    return RunTool(QStringLiteral("xorriso"),
               QStringList{QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-indev"), image} +
                   commands);
}

// Each test gets a fresh temporary directory, and all files and images for that test live under
// it. QTemporaryDir removes the directory and its contents when the fixture is destroyed.
class DiscBurnerTest : public ::testing::Test {
protected:
    // Every later step writes below dir_, so a missing temporary directory stops the test here.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // Files are written in the map's key order, because std::map sorts by name. The returned paths
    // follow that order, and the seeds 7, 8, 9 are handed out in the same order. Each call starts
    // again at seed 7.
    QStringList MakeFiles(const std::map<QString, qint64>& sizes) {
        QDir().mkpath(dir_.filePath(QStringLiteral("files")));
        QStringList paths;
        quint32 seed = 7;
        for (const auto& [name, size] : sizes) {
            const QString path = dir_.filePath(QStringLiteral("files/") + name);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(Bytes(size, seed++));
            paths << path;
        }
        return paths;
    }

    QTemporaryDir dir_;
};

TEST_F(DiscBurnerTest, BurnsTheFolderWithItsNamesSizesContentsAndLabel) {
    // The names cover Cyrillic text, a name longer than plain ISO 9660 names allow, and an empty
    // file. Together they check names, sizes (zero included) and contents.
    const QStringList files = MakeFiles({{QStringLiteral("Фото 1.jpg"), 300001},
                                         {QStringLiteral("a-very-long-file-name-beyond-the-iso-limits.docx"), 5000},
                                         {QStringLiteral("пусто.txt"), 0}});
    const QString image = dir_.filePath(QStringLiteral("disc.iso"));
    DiscBurner burner;
    // The extra address is expected as the last scanned line, in the form "stdio:<path>: ...". The
    // line count must match DeviceCount, so the last index picks the image.
    const QStringList lines = burner.ScanDevices({QStringLiteral("stdio:") + image});
    ASSERT_EQ(lines.size(), burner.DeviceCount());
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("stdio:") + image + QStringLiteral(": ")));
    const DiscState state = burner.SelectDevice(burner.DeviceCount() - 1);
    EXPECT_TRUE(state.burner);
    EXPECT_TRUE(state.writable);
    // 1 << 20 is 1048576 bytes, so the pseudo-drive must offer more than 1 MiB.
    EXPECT_GT(state.discSize, 1 << 20);
    // The byte total is 300001 + 5000 + 0 = 305001, for 3 files. That fits the disc, so no refusal
    // is expected.
    EXPECT_EQ(BurnRefusal(state, 305001, 3), std::nullopt);

    const QString folder = QStringLiteral("Восстановленные файлы от 13122026");
    // The fourth argument is the write speed. The cancel test passes 1385 for 1x DVD.
    ASSERT_TRUE(burner.StartBurn(files, folder, QStringLiteral("Restore 13122026"), 0)) << burner.ErrorText().toStdString();
    qint64 lastWritten = -1;
    BurnProgress progress;
    // The loop polls every 20 ms until running turns false. writtenBlocks may never fall between
    // polls. lastWritten starts at -1, so the first poll passes with any count of 0 or more.
    do {
        progress = burner.Progress();
        EXPECT_GE(progress.writtenBlocks, lastWritten);
        lastWritten = progress.writtenBlocks;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (progress.running);
    ASSERT_TRUE(burner.WroteWell()) << burner.ErrorText().toStdString();
    // With integer division, 300001 / 2048 = 146, so the image must hold more 2048-byte blocks
    // than the largest file alone fills.
    EXPECT_GT(progress.imageBlocks, 300001 / 2048);

    // Rock Ridge names (UTF-8), sizes and contents, as another reader sees them.
    const QString out = dir_.filePath(QStringLiteral("out"));
    int code = 0;
    Xorriso(image, {QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-extract"), QStringLiteral("/"), out});
    for (const QString& path : files) {
        // The copy sits under the burned folder with the file name of the original.
        QFile original(path), copy(out + "/" + folder + "/" + QFileInfo(path).fileName());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << copy.fileName().toStdString();
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), original.readAll());
    }
    // The extracted folder must hold exactly the three burned files and nothing more.
    EXPECT_EQ(QDir(out + "/" + folder).entryList(QDir::Files).size(), 3);
    const QString pvd = Xorriso(image, {QStringLiteral("-pvd_info")});
    // The label "Restore 13122026" becomes upper case with its space as '_'. This is the same rule
    // NormalisedVolumeLabel shows in DiscRules.
    EXPECT_TRUE(pvd.contains(QStringLiteral("RESTORE_13122026"))) << pvd.toStdString();
    // Joliet names too, for readers without Rock Ridge.
    const QString joliet = RunTool(QStringLiteral("xorriso"), {QStringLiteral("-rockridge"), QStringLiteral("off"), QStringLiteral("-joliet"), QStringLiteral("on"),
                                                          QStringLiteral("-indev"), image, QStringLiteral("-find"),
                                                          QStringLiteral("/"), QStringLiteral("-name"),
                                                          QStringLiteral("Фото*")}, &code);
    // The query turned Rock Ridge off and Joliet on, so a match for Фото* can only come from the
    // Joliet tree.
    EXPECT_TRUE(joliet.contains(QStringLiteral("Фото 1.jpg"))) << joliet.toStdString();
    // Selecting the device again must still allow one more 1-byte, 1-file burn. A closed disc
    // would be refused here.
    EXPECT_EQ(BurnRefusal(burner.SelectDevice(burner.DeviceCount() - 1), 1, 1), std::nullopt)
        << "the session was left open";
}

// Burns the files into folder on the last device and waits for the end.
void BurnAndWait(DiscBurner& burner, const QStringList& files, const QString& folder) {
    // A failed ASSERT in this void helper returns only from the helper. The calling test then goes
    // on.
    const DiscState state = burner.SelectDevice(burner.DeviceCount() - 1);
    ASSERT_TRUE(state.burner && state.writable && !state.closed);
    ASSERT_TRUE(burner.StartBurn(files, folder, QStringLiteral("L"), 0)) << burner.ErrorText().toStdString();
    // WaitForBurn blocks until the burn ends, so WroteWell reports the finished result.
    burner.WaitForBurn();
    ASSERT_TRUE(burner.WroteWell()) << burner.ErrorText().toStdString();
}

TEST_F(DiscBurnerTest, LaterBurnsAddSessionsAndKeepEveryEarlierFile) {
    // One file falls inside the first 64 KiB that a grown image rewrites.
    const QStringList first = MakeFiles({{QStringLiteral("tiny.txt"), 10}, {QStringLiteral("a.jpg"), 70000}});
    // MakeFiles restarts at seed 7, the seed a.jpg got, but the size differs, so the contents
    // differ too.
    const QStringList second = MakeFiles({{QStringLiteral("b.jpg"), 300000}});
    QDir().mkpath(dir_.filePath(QStringLiteral("again")));
    // The file keeps the name b.jpg but lives in a different folder with different bytes (seed 99,
    // 5000 bytes). Burned into "second", its name clashes with the b.jpg already there.
    const QString clash = dir_.filePath(QStringLiteral("again/b.jpg"));
    QFile file(clash);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes(5000, 99));
    file.close();
    const QString image = dir_.filePath(QStringLiteral("disc.iso"));
    DiscBurner burner;
    burner.ScanDevices({QStringLiteral("stdio:") + image});
    BurnAndWait(burner, first, QStringLiteral("first"));
    // After the first burn, the disc must report appending, so the next burn adds a session.
    EXPECT_TRUE(burner.SelectDevice(burner.DeviceCount() - 1).appending) << "the disc holds a session now";
    BurnAndWait(burner, second, QStringLiteral("second"));
    // The same folder again: the new file goes beside the old one of that name.
    BurnAndWait(burner, {clash}, QStringLiteral("second"));

    const QString listing = Xorriso(image, {QStringLiteral("-find"), QStringLiteral("/"), QStringLiteral("-type"), QStringLiteral("f")});
    // /second/b_1.jpg shows the clashing name was numbered rather than overwriting the earlier
    // b.jpg.
    for (const char* path : {"/first/tiny.txt", "/first/a.jpg", "/second/b.jpg", "/second/b_1.jpg"})
        EXPECT_TRUE(listing.contains(QLatin1String(path))) << path << "\n" << listing.toStdString();
    const QString out = dir_.filePath(QStringLiteral("out"));
    Xorriso(image, {QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-extract"), QStringLiteral("/"), out});
    // The pairs follow MakeFiles' name order: first[0] is a.jpg, first[1] is tiny.txt.
    const std::pair<QString, QString> copies[] = {
        {first[0], QStringLiteral("first/a.jpg")}, {first[1], QStringLiteral("first/tiny.txt")},
        {second[0], QStringLiteral("second/b.jpg")}, {clash, QStringLiteral("second/b_1.jpg")}};
    for (const auto& [original, copy] : copies) {
        QFile a(original), b(out + u'/' + copy);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << copy.toStdString();
        EXPECT_EQ(a.readAll(), b.readAll()) << copy.toStdString();
    }
}

TEST_F(DiscBurnerTest, AConfirmedStopCancelsTheBurn) {
    // 24 << 20 is 25165824 bytes (24 MiB). At 1385 kB/s that takes about 18 s.
    const QStringList files = MakeFiles({{QStringLiteral("big.bin"), 24 << 20}});
    const QString image = dir_.filePath(QStringLiteral("stopped.iso"));
    DiscBurner burner;
    burner.ScanDevices({QStringLiteral("stdio:") + image});
    burner.SelectDevice(burner.DeviceCount() - 1);
    // A slow drive: 1x DVD, some 18 s for the whole file.
    ASSERT_TRUE(burner.StartBurn(files, QStringLiteral("f"), QStringLiteral("L"), 1385));
    // After 700 ms the burn must still be running, so Cancel interrupts it mid-write.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(burner.Progress().running);
    // Timing starts just before Cancel, so the limit measures only how fast the stop takes effect.
    const auto start = std::chrono::steady_clock::now();
    burner.Cancel();
    burner.WaitForBurn();
    // libburn stops at its next checkpoint, well before the 18 s of the whole.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(burner.WroteWell());
    // An image smaller than 24 MiB shows the whole file was never written.
    EXPECT_LT(QFileInfo(image).size(), 24 << 20);
}

TEST_F(DiscBurnerTest, TooSmallDisc) {
    // The test needs losetup, which needs root.
    if (geteuid() != 0) GTEST_SKIP() << "loop devices and mounts need root";
    const QStringList files = MakeFiles({{QStringLiteral("two.bin"), 2 << 20}});
    // A 1 MiB "disc".
    const QString backing = dir_.filePath(QStringLiteral("small.img"));
    QFile(backing).open(QIODevice::WriteOnly);
    // The backing file is created empty, then grown to 1 << 20 = 1048576 bytes.
    QFile::resize(backing, 1 << 20);
    int code = 0;
    // losetup -f --show takes a free loop device and prints its path. On failure the printed text
    // carries the reason, which the skip message shows.
    const QString loop = RunTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), backing}, &code).trimmed();
    if (code != 0) GTEST_SKIP() << "no loop device: " << loop.toStdString();
    {
        // The burner lives in its own block, so it is destroyed before the loop device is
        // detached. Only EXPECT checks run inside, so the detach below is always reached.
        DiscBurner burner;
        burner.ScanDevices({QStringLiteral("stdio:") + loop});
        const DiscState state = burner.SelectDevice(0);
        EXPECT_TRUE(state.burner && state.writable);
        EXPECT_LE(state.discSize, 1 << 20);
        // 2 << 20 bytes in 1 file against at most 1 MiB gives the size refusal.
        EXPECT_EQ(BurnRefusal(state, 2 << 20, 1), StringId::MSG_INF_SIZE_DISC);
        // The image is checked against the disc too, not only the file bytes.
        EXPECT_FALSE(burner.StartBurn(files, QStringLiteral("f"), QStringLiteral("L"), 0));
        // The error text is the localized string for that same refusal.
        EXPECT_EQ(burner.ErrorText(), Str(StringId::MSG_INF_SIZE_DISC));
    }
    RunTool(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});

}

TEST(DiscRules, SpeedLinesAndClasses) {
    // The English locale puts a comma between digit groups, which gives "22,160".
    QLocale c(QLocale::English);
    // A DVD drive at 16x that writes 12x and 16x only: 16x..12x map to two
    // real speeds, slower requests to the slowest it has.
    const std::vector<int> offered{16620, 22160};
    // This picks the highest offered speed not above the request, or else the slowest (front). For
    // example, 20000 maps to 16620, and 10000 finds nothing at or below it, so it also maps to
    // 16620.
    const auto applied = [&](int requested) {
        int best = 0;
        for (int s : offered)
            if (s <= requested && s > best) best = s;
        return best ? best : offered.front();
    };
    // Only two lines are expected, one per real speed the drive applies, listed from fastest to
    // slowest.
    EXPECT_EQ(SpeedLines(22160, DiscClass::Dvd, applied, QStringLiteral("Скорость записи"), c),
              (QStringList{QStringLiteral("16x (22,160 Скорость записи)"), QStringLiteral("12x (16,620 Скорость записи)")}));
    // The number inside the parentheses is read with its space group separator dropped, so "11
    // 080" gives 11080. A line without one gives 0.
    EXPECT_EQ(SpeedForLine(QStringLiteral("8x (11 080 Скорость записи)"), DiscClass::Dvd), 11080);
    EXPECT_EQ(SpeedForLine(QStringLiteral("24x (4 235)"), DiscClass::Cd), 4235);
    EXPECT_EQ(SpeedForLine(QStringLiteral("2x (8 991)"), DiscClass::BluRay), 8991);
    EXPECT_EQ(SpeedForLine(QStringLiteral("Запись невозможна"), DiscClass::Dvd), 0);
    EXPECT_EQ(DiscClassForProfile(0x09), DiscClass::Cd);
    EXPECT_EQ(DiscClassForProfile(0x11), DiscClass::Dvd);
    EXPECT_EQ(DiscClassForProfile(0x41), DiscClass::BluRay);
    // A profile code the table does not know falls back to Cd.
    EXPECT_EQ(DiscClassForProfile(0xffff), DiscClass::Cd);
    // Letters go to upper case, while space, '.', '-' and each of the four Cyrillic letters become
    // '_'. That gives 18 characters.
    EXPECT_EQ(NormalisedVolumeLabel(QStringLiteral("Restore 13.12-Фото")), QStringLiteral("RESTORE_13_12_____"));
    // The default label is "RESTORE " followed by the day, month and four-digit year, each
    // zero-padded.
    EXPECT_EQ(DefaultVolumeLabel(QDate(2026, 3, 4)), QStringLiteral("RESTORE 04032026"));
    // The checks run in order. With no burner the refusal is BURN_DEVICE. A burner that cannot
    // write gives WRITE_DEVICE. A writable disc with zero files gives SELECT_FILES.
    DiscState none;
    EXPECT_EQ(BurnRefusal(none, 0, 0), StringId::MSG_INF_BURN_DEVICE);
    none.burner = true;
    EXPECT_EQ(BurnRefusal(none, 0, 0), StringId::MSG_INF_WRITE_DEVICE);
    none.writable = true;
    none.discSize = 10;
    EXPECT_EQ(BurnRefusal(none, 0, 0), StringId::MSG_INF_SELECT_FILES);
}

}  // namespace
}  // namespace vormand
