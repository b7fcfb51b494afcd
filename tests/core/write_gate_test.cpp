// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/restore.h"
#include "core/recovery/restore_target.h"
#include "core/sources/write_gate.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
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
    QProcess process;
    process.start(program, args);
    const bool done = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                      process.exitCode() == 0;
    if (ok) *ok = done;
    return done ? QString::fromUtf8(process.readAllStandardOutput()).trimmed() : QString();
}

bool Has(const char* tool) { return !RunTool(u"sh"_s, {u"-c"_s, u"command -v "_s + QString::fromLatin1(tool)}).isEmpty(); }

// Loop devices and mounts made for one test, undone in reverse order.
class Devices {
public:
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
    QString Attach(const QString& image, bool partitions = false, const QStringList& extra = {}) {
        QStringList args{u"-f"_s, u"--show"_s};
        if (partitions) args << u"-P"_s;
        args << extra;
        const QString loop = RunTool(u"losetup"_s, args << image);
        if (!loop.isEmpty()) undo_.push_back({u"losetup"_s, {u"-d"_s, loop}});
        return loop;
    }
    bool Mount(const QString& what, const QString& where, const QString& program = u"mount"_s,
               const QStringList& options = {}) {
        QDir().mkpath(where);
        bool ok = false;
        RunTool(program, options + QStringList{what, where}, &ok);
        if (ok) undo_.push_back({u"umount"_s, {where}});
        return ok;
    }

private:
    std::vector<std::pair<QString, QStringList>> undo_;
};

bool OnSource(const QString& target, const QString& source) {
    return WriteGate(source).Where(target) == Placement::OnSource;
}

bool MakeImage(const QString& path, qint64 bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(bytes);
}

// ext2: the file system every kernel here mounts.
bool MakeExt2(const QString& what) {
    bool ok = false;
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
    for (int p = 0; p < 2; ++p) {
        const int entry = 0x1BE + 16 * p;
        mbr[entry + 4] = char(0x0E);
        put32(entry + 8, 2048 + 8192 * quint32(p));
        put32(entry + 12, 8192);
    }
    mbr[510] = char(0x55);
    mbr[511] = char(0xAA);
    return file.write(mbr) == 512;
}

class WriteGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || !Has("losetup") || !Has("mkfs.ext2")) GTEST_SKIP() << "loop devices need root";
        ASSERT_TRUE(dir_.isValid());
    }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(WriteGateTest, ImageAndItsLoopDevice) {
    Devices devices;
    const QString image = Path(u"card.img"_s);
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    ASSERT_TRUE(MakeExt2(image));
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
    const Case cases[] = {
        {mnt + u"/DCIM/restored/deeper/"_s, image, true},  // not there yet: its nearest folder decides
        {mnt + u"/"_s, loop, true},
        {Path(u"beside the image/"_s), image, false},      // same file system as the image: harmless
        {Path(u"beside the image/"_s), loop, false},
        {mnt + u"/DCIM"_s, Path(u"missing.img"_s), false},
        {mnt + u"/DCIM"_s, u"/dev/null"_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnSource(c.target, c.source), c.onSource) << c.target.toStdString() << " / "
                                                                   << c.source.toStdString();
}

TEST_F(WriteGateTest, PartitionsAndTheDiskHoldingThem) {
    Devices devices;
    const QString image = Path(u"disk.img"_s);
    ASSERT_TRUE(MakeImage(image, 10 << 20));
    ASSERT_TRUE(WritePartitionTable(image));
    const QString disk = devices.Attach(image, true);
    if (disk.isEmpty()) GTEST_SKIP() << "no free loop device";
    const QString p1 = disk + u"p1"_s, p2 = disk + u"p2"_s;
    // A kernel without the partition-table parser still takes partitions
    // added by hand.
    if (!QFile::exists(p1)) RunTool(u"partx"_s, {u"-a"_s, disk});
    for (int i = 0; i < 50 && !(QFile::exists(p1) && QFile::exists(p2)); ++i) ::usleep(100000);
    ASSERT_TRUE(MakeExt2(p1) && MakeExt2(p2));
    ASSERT_TRUE(devices.Mount(p1, Path(u"one"_s)));
    ASSERT_TRUE(devices.Mount(p2, Path(u"two"_s)));
    const QString one = Path(u"one/x/"_s), two = Path(u"two/x/"_s);

    EXPECT_TRUE(OnSource(one, disk));   // a partition of the scanned disk
    EXPECT_TRUE(OnSource(one, p1));
    EXPECT_FALSE(OnSource(one, p2));    // a sibling partition is harmless
    EXPECT_FALSE(OnSource(two, p1));
    EXPECT_TRUE(OnSource(two, image));  // the image's partition, mounted
}

TEST_F(WriteGateTest, LoopImageLyingOnTheSource) {
    // A file system on the source holds an image that is mounted in turn.
    Devices devices;
    const QString outer = Path(u"outer.img"_s);
    ASSERT_TRUE(MakeImage(outer, 32 << 20));
    ASSERT_TRUE(MakeExt2(outer));
    const QString outerLoop = devices.Attach(outer);
    if (outerLoop.isEmpty()) GTEST_SKIP() << "no free loop device";
    ASSERT_TRUE(devices.Mount(outerLoop, Path(u"outer"_s)));
    const QString inner = Path(u"outer/inner.img"_s);
    ASSERT_TRUE(MakeImage(inner, 8 << 20));
    ASSERT_TRUE(MakeExt2(inner));
    const QString innerLoop = devices.Attach(inner);
    ASSERT_FALSE(innerLoop.isEmpty());
    ASSERT_TRUE(devices.Mount(innerLoop, Path(u"inner"_s)));

    EXPECT_TRUE(OnSource(Path(u"inner/"_s), outerLoop));
    EXPECT_TRUE(OnSource(Path(u"inner/"_s), outer));
    EXPECT_TRUE(OnSource(Path(u"inner/"_s), inner));
    EXPECT_FALSE(OnSource(Path(u"outer/"_s), inner));  // beside the inner image
}

TEST_F(WriteGateTest, FuseMountsAreTracedToTheirDevice) {
    if (!Has("mkntfs") || !Has("ntfs-3g")) GTEST_SKIP() << "mkntfs and ntfs-3g needed";
    Devices devices;
    const QString image = Path(u"ntfs.img"_s);
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    bool ok = false;
    RunTool(u"mkntfs"_s, {u"-F"_s, u"-q"_s, u"-f"_s, image}, &ok);
    ASSERT_TRUE(ok);
    const QString loop = devices.Attach(image);
    if (loop.isEmpty()) GTEST_SKIP() << "no free loop device";
    if (!devices.Mount(loop, Path(u"viaLoop"_s), u"ntfs-3g"_s)) GTEST_SKIP() << "FUSE not available";
    EXPECT_TRUE(OnSource(Path(u"viaLoop/a/"_s), loop));
    EXPECT_TRUE(OnSource(Path(u"viaLoop/a/"_s), image));
    EXPECT_FALSE(OnSource(Path(u"elsewhere/"_s), image));

    // ntfs-3g reading the image file itself, with no loop device between.
    const QString copy = Path(u"copy.img"_s);
    ASSERT_TRUE(QFile::copy(image, copy));
    ASSERT_TRUE(devices.Mount(copy, Path(u"direct"_s), u"ntfs-3g"_s));
    EXPECT_TRUE(OnSource(Path(u"direct/"_s), copy));
    EXPECT_FALSE(OnSource(Path(u"direct/"_s), image));
}

TEST_F(WriteGateTest, TargetChoiceAsksBeforeWritingAnything) {
    Devices devices;
    const QString image = Path(u"card.img"_s);
    ASSERT_TRUE(MakeImage(image, 16 << 20));
    ASSERT_TRUE(MakeExt2(image));
    const QString loop = devices.Attach(image);
    if (loop.isEmpty()) GTEST_SKIP() << "no free loop device";
    const QString mnt = Path(u"mnt"_s);
    ASSERT_TRUE(devices.Mount(loop, mnt));
    const QString chosen = mnt + u'/';
    const QDate day(2026, 12, 11);

    auto listing = [&] { return QDir(mnt).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
    const QStringList before = listing();
    TargetDecision decision = PrepareFolderTarget(chosen, image, day, false);
    EXPECT_EQ(decision.outcome, TargetDecision::Outcome::AskOnSource);
    EXPECT_EQ(listing(), before);  // not even a probe file
    // The settings' folder for temporary files: the same question, and on
    // Yes a proof that leaves nothing behind.
    const WriteGate gate(image);
    EXPECT_EQ(CheckFolderTarget(chosen, gate, false, WriteKind::WorkingFolder).outcome,
              TargetDecision::Outcome::AskOnSource);
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(CheckFolderTarget(chosen, gate, true, WriteKind::WorkingFolder).outcome, TargetDecision::Outcome::Ready);
    EXPECT_EQ(listing(), before);
    decision = PrepareFolderTarget(chosen, image, day, true);
    EXPECT_EQ(decision.outcome, TargetDecision::Outcome::Ready);
    EXPECT_TRUE(decision.restore);
    EXPECT_TRUE(decision.restFolder.startsWith(chosen + u"Vormand - 11.12.2026"_s));
    EXPECT_TRUE(QDir(decision.restFolder).exists());

    // The working folder on the source: asked too, and left as it was.
    const QString work = mnt + u"/work/"_s;
    ASSERT_TRUE(QDir().mkpath(work));
    QFile(work + u"old.jpg"_s).open(QIODevice::WriteOnly);
    decision = PrepareDeliveryTarget(work, QString(), true, loop, false);
    EXPECT_EQ(decision.outcome, TargetDecision::Outcome::AskOnSource);
    EXPECT_TRUE(QFile::exists(work + u"old.jpg"_s));
}

// The folder for temporary files is proved writable without a trace: not
// even the folders missing on the way stay.
TEST(RestoreTarget, TemporaryFilesFolderLeavesNothingBehind) {
    QTemporaryDir dir;
    const QString chosen = dir.filePath(u"tmp/"_s);
    const WriteGate none;
    EXPECT_EQ(CheckFolderTarget(dir.filePath(u"a/b/"_s), none, false, WriteKind::WorkingFolder).outcome,
              TargetDecision::Outcome::Ready);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(CheckFolderTarget(u"/proc/vormand-no-such-folder/"_s, none, false, WriteKind::WorkingFolder).outcome,
              TargetDecision::Outcome::NoAccess);
    ASSERT_TRUE(QDir().mkpath(chosen));
    QFile(chosen + u"mine.txt"_s).open(QIODevice::WriteOnly);
    EXPECT_EQ(CheckFolderTarget(chosen, none, false, WriteKind::WorkingFolder).outcome, TargetDecision::Outcome::Ready);
    EXPECT_EQ(QDir(chosen).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"mine.txt"_s});
    if (::geteuid() != 0) {
        QFile::setPermissions(chosen, QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_EQ(CheckFolderTarget(chosen, none, false, WriteKind::WorkingFolder).outcome,
                  TargetDecision::Outcome::NoAccess);
        QFile::setPermissions(chosen, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST(RestoreTarget, DeliveryReusesOrEmptiesTheWorkingFolder) {
    QTemporaryDir dir;
    const QString work = dir.filePath(u"work/"_s);
    const QString earlier = dir.filePath(u"earlier/"_s);
    // a.jpg as an earlier restore wrote it; mine.jpg the user's own.
    auto fill = [](const QString& folder) {
        QDir().mkpath(folder);
        QFile(folder + u"a.jpg"_s).open(QIODevice::WriteOnly);
        FolderManifest(folder).Record(folder + u"a.jpg"_s);
        QFile(folder + u"mine.jpg"_s).open(QIODevice::WriteOnly);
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
    for (const Case& c : cases) {
        fill(work);
        fill(earlier);
        const TargetDecision decision = PrepareDeliveryTarget(work, c.restFolder, c.needRestoring, QString(), false);
        EXPECT_EQ(decision.outcome, TargetDecision::Outcome::Ready);
        EXPECT_EQ(decision.restFolder, c.expectFolder);
        EXPECT_EQ(decision.restore, c.expectRestore);
        EXPECT_EQ(QFile::exists(work + u"a.jpg"_s), c.workKeepsFile);
        EXPECT_TRUE(QFile::exists(work + u"mine.jpg"_s));
        EXPECT_TRUE(QFile::exists(earlier + u"a.jpg"_s));
        EXPECT_TRUE(QDir(decision.restFolder).exists());
    }
    // A working folder that cannot be made.
    QFile(dir.filePath(u"file"_s)).open(QIODevice::WriteOnly);
    EXPECT_EQ(PrepareDeliveryTarget(dir.filePath(u"file/work/"_s), QString(), true, QString(), false).outcome,
              TargetDecision::Outcome::NoRestFolder);
}

namespace {

QByteArray Hash(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// Every name below folder, sizes included: what a write would change.
QStringList Tree(const QString& folder) {
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        names << it.filePath() + u' ' + QString::number(it.fileInfo().size());
    }
    names.sort();
    return names;
}

bool RunOk(const QString& program, const QStringList& args) {
    bool ok = false;
    RunTool(program, args, &ok);
    return ok;
}

}  // namespace

// Each source shape a card can be seen through, against each thing the
// program writes: on No nothing is created and the image stays as it was;
// on Yes the write goes ahead.
TEST_F(WriteGateTest, EveryWritePathOnEverySourceShape) {
    struct Shape {
        const char* name;
        Placement expected;
    };
    const Shape shapes[] = {
        {"fusefat on the image", Placement::Unknown},  // the mount names no file: may be on it
        {"ntfs-3g on the image", Placement::OnSource},
        {"ntfs-3g on a loop device", Placement::OnSource},
        {"exfat-fuse on a loop device", Placement::OnSource},
        {"partition of a whole-disk image, loop with offset", Placement::OnSource},
    };
    int tried = 0;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const QString name = QString::fromLatin1(shape.name);
        Devices devices;
        const QString image = Path(QString::number(tried) + u".img"_s);
        const QString mnt = Path(QString::number(tried) + u"-mnt"_s);
        ++tried;
        QString source = image;
        QString other;  // a source beside it that the mount does not touch
        bool mounted = false;
        if (name.startsWith(u"fusefat")) {
            if (!Has("fusefat") || !Has("mkfs.fat")) continue;
            ASSERT_TRUE(MakeImage(image, 8 << 20) && RunOk(u"mkfs.fat"_s, {image}));
            mounted = devices.Mount(image, mnt, u"fusefat"_s, {u"-o"_s, u"rw+"_s});
        } else if (name.startsWith(u"ntfs-3g")) {
            if (!Has("mkntfs") || !Has("ntfs-3g")) continue;
            ASSERT_TRUE(MakeImage(image, 16 << 20) && RunOk(u"mkntfs"_s, {u"-F"_s, u"-Q"_s, u"-q"_s, image}));
            const QString what = name.endsWith(u"loop device") ? devices.Attach(image) : image;
            if (what.isEmpty()) continue;
            if (what != image) other = what;  // the loop device names the same bytes
            mounted = devices.Mount(what, mnt, u"ntfs-3g"_s, {u"-o"_s, u"noatime"_s});
        } else if (name.startsWith(u"exfat")) {
            if (!Has("mkfs.exfat") || !Has("mount.exfat-fuse")) continue;
            ASSERT_TRUE(MakeImage(image, 16 << 20) && RunOk(u"mkfs.exfat"_s, {image}));
            const QString loop = devices.Attach(image);
            if (loop.isEmpty()) continue;
            mounted = devices.Mount(loop, mnt, u"mount.exfat-fuse"_s);
        } else {
            ASSERT_TRUE(MakeImage(image, 10 << 20) && WritePartitionTable(image));
            // Partition 1 (1 MiB on, 4 MiB long) through a loop device of its own.
            const QString loop = devices.Attach(image, false, {u"-o"_s, u"1048576"_s, u"--sizelimit"_s, u"4194304"_s});
            if (loop.isEmpty()) continue;
            ASSERT_TRUE(MakeExt2(loop));
            mounted = devices.Mount(loop, mnt, u"mount"_s, {u"-o"_s, u"noatime"_s});
            source = image + u"/p1"_s;
            other = image;
        }
        if (!mounted) {
            ADD_FAILURE() << "could not mount";
            continue;
        }
        ASSERT_TRUE(QDir().mkpath(mnt + u"/DCIM"_s));
        ::sync();

        const WriteGate gate(source);
        const QString chosen = mnt + u"/DCIM/"_s;
        EXPECT_EQ(gate.Where(chosen), shape.expected);
        if (!other.isEmpty()) {
            EXPECT_EQ(WriteGate(other).Where(chosen), shape.expected);
        }
        if (name.startsWith(u"partition")) {
            // The disk's other partition is not touched by this mount.
            EXPECT_EQ(WriteGate(image + u"/p2"_s).Where(chosen), Placement::NotOnSource);
        }
        EXPECT_EQ(gate.Where(Path(u"beside/"_s)), Placement::NotOnSource);

        const QStringList tree = Tree(mnt);
        ::sync();
        const QByteArray hash = Hash(image);
        const QDate day(2026, 12, 11);
        const QString work = mnt + u"/work11122026/"_s;

        // No: every path stops before writing anything.
        EXPECT_EQ(PrepareFolderTarget(chosen, gate, day, false).outcome, TargetDecision::Outcome::AskOnSource);
        EXPECT_EQ(CheckFolderTarget(chosen, gate, false).outcome, TargetDecision::Outcome::AskOnSource);  // --to
        EXPECT_EQ(PrepareDeliveryTarget(work, QString(), true, gate, false).outcome,
                  TargetDecision::Outcome::AskOnSource);  // FTP and disc
        EXPECT_EQ(gate.Check(WriteKind::PreviewCopy, work), GateVerdict::Ask);
        EXPECT_EQ(gate.Check(WriteKind::RestoreNow, chosen), GateVerdict::Ask);
        EXPECT_EQ(gate.Check(WriteKind::LogFolder, chosen), GateVerdict::Refuse);
        ::sync();
        EXPECT_EQ(Tree(mnt), tree);
        EXPECT_EQ(Hash(image), hash);

        // Yes: the folders are made.
        const TargetDecision folder = PrepareFolderTarget(chosen, gate, day, true);
        EXPECT_EQ(folder.outcome, TargetDecision::Outcome::Ready);
        EXPECT_TRUE(QDir(folder.restFolder).exists());
        const TargetDecision delivery = PrepareDeliveryTarget(work, QString(), true, gate, true);
        EXPECT_EQ(delivery.outcome, TargetDecision::Outcome::Ready);
        EXPECT_TRUE(QDir(work).exists());
        WriteGate asked(source);
        asked.Confirm(WriteKind::PreviewCopy, work);
        EXPECT_EQ(asked.Check(WriteKind::PreviewCopy, work), GateVerdict::Write);  // asked once per folder
        EXPECT_EQ(asked.Check(WriteKind::RestoreNow, work), GateVerdict::Ask);     // not for another kind
    }
}

TEST(WriteGate, NoSourceAndUnreadableSources) {
    QTemporaryDir dir;
    EXPECT_EQ(WriteGate().Where(dir.path()), Placement::NotOnSource);
    EXPECT_EQ(WriteGate(dir.filePath(u"missing.img"_s)).Where(dir.path()), Placement::NotOnSource);
    EXPECT_EQ(WriteGate().Check(WriteKind::LogFolder, dir.path()), GateVerdict::Write);
    // Extents overlap only on the same object and bytes.
    SourceExtent a, b;
    a.isFile = b.isFile = true;
    a.dev = b.dev = 1;
    a.ino = b.ino = 2;
    a.offset = 0, a.length = 100;
    b.offset = 100, b.length = 10;
    EXPECT_FALSE(a.Overlaps(b));
    b.offset = 99;
    EXPECT_TRUE(a.Overlaps(b));
    b.length = -1;
    EXPECT_TRUE(a.Overlaps(b));
    b.ino = 3;
    EXPECT_FALSE(a.Overlaps(b));
}

// What the program clears is what it recorded creating; a file of the
// user's in the same folder survives, and so does the folder holding it.
TEST(WorkingFolder, ClearsOnlyWhatTheProgramCreated) {
    QTemporaryDir dir;
    const QString work = dir.filePath(u"Vormand11122026/"_s);
    ASSERT_TRUE(EnsureOwnFolder(work));
    EXPECT_EQ(QFileInfo(work).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    const FolderManifest manifest(work);
    auto touch = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    };
    ASSERT_TRUE(touch(work + u"restored.jpg"_s));
    manifest.Record(work + u"restored.jpg"_s);
    ASSERT_TRUE(QDir().mkpath(work + u"sub"_s));
    manifest.Record(work + u"sub"_s);
    ASSERT_TRUE(touch(work + u"sub/in.jpg"_s));
    manifest.Record(work + u"sub/in.jpg"_s);
    ASSERT_TRUE(touch(work + u"my_own_photo.jpg"_s));  // the user's
    // A recorded name the user has since replaced with a file of their own.
    ASSERT_TRUE(touch(work + u"replaced.jpg"_s));
    manifest.Record(work + u"replaced.jpg"_s);
    ASSERT_TRUE(QFile::remove(work + u"replaced.jpg"_s));
    ASSERT_TRUE(touch(work + u"keep.tmp"_s));  // takes the freed inode number, maybe
    ASSERT_TRUE(touch(work + u"replaced.jpg"_s));
    // A delivery sends, and its summary counts, only what the program wrote.
    EXPECT_EQ(DeliveryFiles(work), QStringList{QFileInfo(work + u"restored.jpg"_s).absoluteFilePath()});
    EXPECT_EQ(CountFolderFiles(work).count, 2);  // restored.jpg and sub
    EXPECT_EQ(CountFolderFiles(work).bytes, 1 + QFileInfo(work + u"sub"_s).size());

    ClearFolderFiles(work);  // as at closing and before a delivery
    EXPECT_FALSE(QFile::exists(work + u"restored.jpg"_s));
    EXPECT_FALSE(QDir(work + u"sub"_s).exists());
    EXPECT_TRUE(QFile::exists(work + u"my_own_photo.jpg"_s));
    EXPECT_TRUE(QFile::exists(work + u"replaced.jpg"_s));
    EXPECT_TRUE(QFile::exists(work + u"keep.tmp"_s));
    EXPECT_TRUE(QDir(work).exists());
    EXPECT_FALSE(QFile::exists(work + FolderManifest::FileName()));

    // A folder with nothing foreign goes altogether.
    const QString other = dir.filePath(u"other/"_s);
    ASSERT_TRUE(EnsureOwnFolder(other));
    ASSERT_TRUE(touch(other + u"a.jpg"_s));
    FolderManifest(other).Record(other + u"a.jpg"_s);
    ClearFolderFiles(other);
    EXPECT_FALSE(QDir(other).exists());
}

TEST(WorkingFolder, RefusesAFolderItDoesNotOwn) {
    QTemporaryDir dir;
    const QString link = dir.filePath(u"link"_s);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"elsewhere"_s)));
    ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), link));
    EXPECT_FALSE(EnsureOwnFolder(link));  // a link is no folder of ours
    const QString loose = dir.filePath(u"loose"_s);
    ASSERT_TRUE(QDir().mkpath(loose));
    QFile::setPermissions(loose, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                     QFile::ExeOther | QFile::WriteOther);
    EXPECT_TRUE(EnsureOwnFolder(loose));  // the user's own: tightened
    EXPECT_EQ(QFileInfo(loose).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    if (::geteuid() == 0) {
        // Someone else's folder (made by root, checked as another user).
        const QString theirs = dir.filePath(u"theirs"_s);
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 12345, 12345), 0);
        EXPECT_FALSE(EnsureOwnFolder(theirs));
    }
}
