/*
 * Checks TargetIsOnSource, PrepareFolderTarget and PrepareDeliveryTarget against real loop
 * devices, partitions, nested image mounts and FUSE mounts, all built on image files in a
 * temporary folder. RunTool runs each external command and reports whether it succeeded. Devices
 * records the matching detach or unmount for each attach or mount it makes, and replays them in
 * reverse order when destroyed. The SourceGuard fixture skips each of its tests unless they run as
 * root with losetup and mkfs.ext2 present. The final RestoreTarget test uses plain folders, needs
 * no root, and checks only how the delivery folder is chosen and emptied.
 */
#include "core/restore_target.h"
#include "core/source_guard.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <utility>
#include <vector>

#include <unistd.h>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Runs a tool; its standard output, trimmed (empty on failure).
QString RunTool(const QString& program, const QStringList& args, bool* ok = nullptr) {
    // Success needs a normal exit with code 0 within one minute; otherwise the output is dropped
    // and ok, when given, is set to false.
    QProcess process;
    process.start(program, args);
    const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0;
    if (ok) *ok = done;
    return done ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

// The shell's command -v prints a path only for a tool it can find, so any output means the tool
// exists.
bool Has(const char* tool) { return !RunTool(u"sh"_s, {u"-c"_s, u"command -v "_s + QString::fromLatin1(tool)}).isEmpty(); }

// Loop devices and mounts made for one test, undone in reverse order.
class Devices {
public:
    // Retries each undo step up to 50 times, 100 ms apart (5 s in all), and then moves on without
    // reporting.
    ~Devices() {
        // A loop device lets go of its backing file a moment after detaching.
        for (auto it = undo_.crbegin(); it != undo_.crend(); ++it) {
            bool ok = false;
            for (int i = 0; i < 50 && !ok; ++i) {
                RunTool(it->first, it->second, &ok);
                if (!ok) ::usleep(100000);
            }
        }
    }
    // -f takes the first free loop device, --show prints its name, and -P has the kernel read the
    // image's partition table. An empty result means no device and nothing to undo.
    QString Attach(const QString& image, bool partitions = false) {
        QStringList args{u"-f"_s, u"--show"_s};
        if (partitions) args << u"-P"_s;
        const QString loop = RunTool(u"losetup"_s, args << image);
        // The detach is recorded only after the attach succeeded.
        if (!loop.isEmpty()) undo_.push_back({u"losetup"_s, {u"-d"_s, loop}});
        return loop;
    }
    bool Mount(const QString& what, const QString& where, const QString& program = u"mount"_s) {
        // The mount point is made first and is left in place after umount.
        QDir().mkpath(where);
        bool ok = false;
        RunTool(program, {what, where}, &ok);
        // umount is also recorded for FUSE programs such as ntfs-3g. Since undo runs in reverse,
        // it comes before the loop detach pushed earlier.
        if (ok) undo_.push_back({u"umount"_s, {where}});
        return ok;
    }

private:
    std::vector<std::pair<QString, QStringList>> undo_;
};

bool MakeImage(const QString& path, qint64 bytes) {
    QFile file(path);
    // Zero-filled file of the given length; false if it cannot be created or resized.
    return file.open(QIODevice::WriteOnly) && file.resize(bytes);
}

// ext2: the file system every kernel here mounts.
bool Format(const QString& what) {
    bool ok = false;
    // -F lets mkfs.ext2 format a plain file or a partition without asking.
    RunTool(u"mkfs.ext2"_s, {u"-q"_s, u"-F"_s, what}, &ok);
    return ok;
}

// Two primary partitions of 4 MiB each, at 1 MiB and 5 MiB.
bool WritePartitionTable(const QString& image) {
    QFile file(image);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray mbr(512, '\0');
    auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i) mbr[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    // Each 16-byte entry from offset 0x1BE gets a type byte, a start sector and a length of 8192
    // sectors, which is 8192 x 512 = 4 MiB. The starts, 2048 and 10240, fall at 1 MiB and 5 MiB.
    for (int p = 0; p < 2; ++p) {
        const int entry = 0x1BE + 16 * p;
        mbr[entry + 4] = char(0x0E);
        put32(entry + 8, 2048 + 8192 * quint32(p));
        put32(entry + 12, 8192);
    }
    // The boot signature closes the sector; without it the partition table is not recognised.
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    return file.write(mbr) == 512;
}

class SourceGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // Loop devices, mounts and mkfs all need root and these two tools; GTEST_SKIP here skips
        // the test body.
        if (::geteuid() != 0 || !Has("losetup") || !Has("mkfs.ext2")) GTEST_SKIP() << "loop devices need root";
        ASSERT_TRUE(dir_.isValid());
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SourceGuard, ImageAndItsLoopDevice) {
    Devices devices;
    const QString image = Path(u"card.img"_s);
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    ASSERT_TRUE(Format(image));
    const QString loop = devices.Attach(image);
    if (loop.isEmpty()) GTEST_SKIP() << "no free loop device";
    const QString mnt = Path(u"mnt"_s);
    ASSERT_TRUE(devices.Mount(loop, mnt));
    ASSERT_TRUE(QDir().mkpath(mnt + u"/DCIM"_s));

    struct Case {
        QString target;
        QString source;
        bool onSource;
    };
    // The mounted loop counts for both the image and the loop device. A missing image file and
    // /dev/null are expected to match nothing.
    const Case cases[] = {
        {mnt + u"/DCIM/restored/deeper/"_s, image, true},  // not there yet: its nearest folder decides
        {mnt + u"/"_s, loop, true},
        {Path(u"beside the image/"_s), image, false},      // same file system as the image: harmless
        {Path(u"beside the image/"_s), loop, false},
        {mnt + u"/DCIM"_s, Path(u"missing.img"_s), false},
        {mnt + u"/DCIM"_s, u"/dev/null"_s, false},
    };
    // The failure message names the target and source pair.
    for (const Case& c : cases)
        EXPECT_EQ(TargetIsOnSource(c.target, c.source), c.onSource) << c.target.toStdString() << " / "
                                                                   << c.source.toStdString();
}

TEST_F(SourceGuard, PartitionsAndTheDiskHoldingThem) {
    Devices devices;
    const QString image = Path(u"disk.img"_s);
    ASSERT_TRUE(MakeImage(image, 10 << 20));
    ASSERT_TRUE(WritePartitionTable(image));
    const QString disk = devices.Attach(image, true);
    if (disk.isEmpty()) GTEST_SKIP() << "no free loop device";
    // A loop device's partitions carry a p suffix, giving p1 and p2 after the disk's name.
    const QString p1 = disk + u"p1"_s, p2 = disk + u"p2"_s;
    // A kernel without the partition-table parser still takes partitions
    // added by hand.
    if (!QFile::exists(p1)) RunTool(u"partx"_s, {u"-a"_s, disk});
    // Waits up to 5 s for both partition nodes to appear before formatting them.
    for (int i = 0; i < 50 && !(QFile::exists(p1) && QFile::exists(p2)); ++i) ::usleep(100000);
    ASSERT_TRUE(Format(p1) && Format(p2));
    ASSERT_TRUE(devices.Mount(p1, Path(u"one"_s)));
    ASSERT_TRUE(devices.Mount(p2, Path(u"two"_s)));
    // The targets are folders below each mount that do not exist yet.
    const QString one = Path(u"one/x/"_s), two = Path(u"two/x/"_s);

    EXPECT_TRUE(TargetIsOnSource(one, disk));   // a partition of the scanned disk
    EXPECT_TRUE(TargetIsOnSource(one, p1));
    EXPECT_FALSE(TargetIsOnSource(one, p2));    // a sibling partition is harmless
    EXPECT_FALSE(TargetIsOnSource(two, p1));
    EXPECT_TRUE(TargetIsOnSource(two, image));  // the image's partition, mounted
}

TEST_F(SourceGuard, LoopImageLyingOnTheSource) {
    // A file system on the source holds an image that is mounted in turn.
    Devices devices;
    const QString outer = Path(u"outer.img"_s);
    ASSERT_TRUE(MakeImage(outer, 32 << 20));
    ASSERT_TRUE(Format(outer));
    // The outer image's file system is mounted; then an inner image is created and formatted
    // inside that mount and attached in turn.
    const QString outerLoop = devices.Attach(outer);
    if (outerLoop.isEmpty()) GTEST_SKIP() << "no free loop device";
    ASSERT_TRUE(devices.Mount(outerLoop, Path(u"outer"_s)));
    const QString inner = Path(u"outer/inner.img"_s);
    ASSERT_TRUE(MakeImage(inner, 8 << 20));
    ASSERT_TRUE(Format(inner));
    const QString innerLoop = devices.Attach(inner);
    ASSERT_FALSE(innerLoop.isEmpty());
    ASSERT_TRUE(devices.Mount(innerLoop, Path(u"inner"_s)));

    // The inner mount is traced through the inner loop, its image file, the outer mount and the
    // outer loop, so each of those sources matches.
    EXPECT_TRUE(TargetIsOnSource(Path(u"inner/"_s), outerLoop));
    EXPECT_TRUE(TargetIsOnSource(Path(u"inner/"_s), outer));
    EXPECT_TRUE(TargetIsOnSource(Path(u"inner/"_s), inner));
    EXPECT_FALSE(TargetIsOnSource(Path(u"outer/"_s), inner));  // beside the inner image
}

TEST_F(SourceGuard, FuseMountsAreTracedToTheirDevice) {
    // These tools are optional; the test skips without them, even when run as root.
    if (!Has("mkntfs") || !Has("ntfs-3g")) GTEST_SKIP() << "mkntfs and ntfs-3g needed";
    Devices devices;
    const QString image = Path(u"ntfs.img"_s);
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    bool ok = false;
    // The same mkntfs flags as in the scan tests: force on a plain file, quiet, fast format.
    RunTool(u"mkntfs"_s, {u"-F"_s, u"-q"_s, u"-f"_s, image}, &ok);
    ASSERT_TRUE(ok);
    const QString loop = devices.Attach(image);
    if (loop.isEmpty()) GTEST_SKIP() << "no free loop device";
    // A failed ntfs-3g mount leads to a skip, since FUSE may be unavailable.
    if (!devices.Mount(loop, Path(u"viaLoop"_s), u"ntfs-3g"_s)) GTEST_SKIP() << "FUSE not available";
    EXPECT_TRUE(TargetIsOnSource(Path(u"viaLoop/a/"_s), loop));
    EXPECT_TRUE(TargetIsOnSource(Path(u"viaLoop/a/"_s), image));
    EXPECT_FALSE(TargetIsOnSource(Path(u"elsewhere/"_s), image));

    // ntfs-3g reading the image file itself, with no loop device between.
    const QString copy = Path(u"copy.img"_s);
    // A separate copy, so its FUSE mount has no loop device and no link to the first image.
    ASSERT_TRUE(QFile::copy(image, copy));
    ASSERT_TRUE(devices.Mount(copy, Path(u"direct"_s), u"ntfs-3g"_s));
    EXPECT_TRUE(TargetIsOnSource(Path(u"direct/"_s), copy));
    EXPECT_FALSE(TargetIsOnSource(Path(u"direct/"_s), image));
}

TEST_F(SourceGuard, TargetChoiceAsksBeforeWritingAnything) {
    Devices devices;
    const QString image = Path(u"card.img"_s);
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    ASSERT_TRUE(Format(image));
    const QString loop = devices.Attach(image);
    if (loop.isEmpty()) GTEST_SKIP() << "no free loop device";
    const QString mnt = Path(u"mnt"_s);
    ASSERT_TRUE(devices.Mount(loop, mnt));
    // The trailing slash makes the chosen folder itself the target.
    const QString chosen = mnt + u'/';
    // A fixed day makes the dated folder name predictable.
    const QDate day(2026, 12, 11);

    // Lists hidden entries too, so a dot file written as a probe would show up.
    auto listing = [&] { return QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    const QStringList before = listing();
    // With the last argument false, a target on the source only yields AskOnSource. With true, the
    // same call creates a dated folder under it and returns Ready.
    TargetDecision decision = PrepareFolderTarget(chosen, image, day, false);
    EXPECT_EQ(decision.outcome, TargetDecision::Outcome::AskOnSource);
    EXPECT_EQ(listing(), before);  // not even a probe file
    decision = PrepareFolderTarget(chosen, image, day, true);
    EXPECT_EQ(decision.outcome, TargetDecision::Outcome::Ready);
    EXPECT_TRUE(decision.restore);
    // The folder name begins with a fixed prefix followed by the day as day.month.year.
    EXPECT_TRUE(decision.restFolder.startsWith(chosen + u"Vormand - 11.12.2026"_s));
    EXPECT_TRUE(QDir(decision.restFolder).exists());

    // The working folder on the source: asked too, and left as it was.
    const QString work = mnt + u"/work/"_s;
    ASSERT_TRUE(QDir().mkpath(work));
    QFile(work + u"old.jpg"_s).open(QIODevice::WriteOnly);
    // Delivery into a working folder on the loop device also asks first, and leaves old.jpg in
    // place.
    decision = PrepareDeliveryTarget(work, QString(), true, loop, false);
    EXPECT_EQ(decision.outcome, TargetDecision::Outcome::AskOnSource);
    EXPECT_TRUE(QFile::exists(work + u"old.jpg"_s));
}

TEST(RestoreTarget, DeliveryReusesOrEmptiesTheWorkingFolder) {
    QTemporaryDir dir;
    const QString work = dir.filePath(u"work/"_s);
    const QString earlier = dir.filePath(u"earlier/"_s);
    // Makes the folder and an empty a.jpg inside it.
    auto fill = [](const QString& folder) {
        QDir().mkpath(folder);
        QFile(folder + u"a.jpg"_s).open(QIODevice::WriteOnly);
    };
    struct Case {
        bool needRestoring;
        QString restFolder;
        QString expectFolder;
        bool expectRestore;
        bool workKeepsFile;
    };
    const Case cases[] = {
        {true, earlier, work, true, false},     // restore afresh into the emptied working folder
        {false, QString(), work, true, false},  // nothing restored yet: the same
        {false, earlier, earlier, false, true}, // back from the delivery page: deliver what is there
    };
    // Both folders are refilled each round, so every case starts with a.jpg in each.
    for (const Case& c : cases) {
        fill(work);
        fill(earlier);
        const TargetDecision decision = PrepareDeliveryTarget(work, c.restFolder, c.needRestoring, QString(), false);
        EXPECT_EQ(decision.outcome, TargetDecision::Outcome::Ready);
        EXPECT_EQ(decision.restFolder, c.expectFolder);
        EXPECT_EQ(decision.restore, c.expectRestore);
        EXPECT_EQ(QFile::exists(work + u"a.jpg"_s), c.workKeepsFile);
        // In every case the earlier folder keeps its file; only the working folder is emptied, and
        // only when a fresh restore is due.
        EXPECT_TRUE(QFile::exists(earlier + u"a.jpg"_s));
        EXPECT_TRUE(QDir(decision.restFolder).exists());
    }
    // A working folder that cannot be made.
    QFile(dir.filePath(u"file"_s)).open(QIODevice::WriteOnly);
    // A regular file named file stands where work's parent should be, so no rest folder can be
    // made.
    EXPECT_EQ(PrepareDeliveryTarget(dir.filePath(u"file/work/"_s), QString(), true, QString(), false).outcome,
              TargetDecision::Outcome::NoRestFolder);
}
