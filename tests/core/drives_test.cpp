// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/drives.h"
#include "core/sources/source_lookup.h"
#include "core/texts/string_table.h"
#include "core/sources/volume_probe.h"

#include "core/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace vormand;
using namespace Qt::StringLiterals;

namespace {

// Parent folders are created first, so any depth under the fake root can be written. A failed
// ASSERT returns only from this helper.
void Write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A sysfs tree the way the kernel lays it out (class/block links into
// devices/), with image files standing in for the device nodes.
class FakeSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // Built-in texts make expectations such as "Съемный диск" and "Файловая система" match.
        Localization::Instance().UseBuiltInTexts();
        fat32_ = FatFixture("fat32.img");
        fat12_ = FatFixture("fat12.img");
        // An empty fixture path means the FAT images were not generated, so the whole fixture is
        // skipped.
        if (fat32_.isEmpty() || fat12_.isEmpty()) GTEST_SKIP() << "FAT fixtures not generated";
        // The root is kept with symbolic links resolved, so expected paths built from root_ carry
        // no links.
        root_ = QDir(dir_.path()).canonicalPath();
        // All four enumerator paths point into the fake tree, so nothing from the real system is
        // read.
        enumerator_.sysfsRoot = root_ + u"/sys/class/block"_s;
        enumerator_.devRoot = root_ + u"/dev"_s;
        enumerator_.mountInfoPath = root_ + u"/mountinfo"_s;
        enumerator_.udevDataRoot = root_ + u"/udev"_s;
        QDir().mkpath(enumerator_.sysfsRoot);
        QDir().mkpath(enumerator_.devRoot);

        // A removable card reader: the disk carries the flag, its partition a FAT32 volume.
        Device(u"sdx"_s, u"sdx"_s, u"8:16"_s, 131072, u"1"_s);
        Device(u"sdx/sdx1"_s, u"sdx1"_s, u"8:17"_s, 131000, QString(), true);
        // 64 KiB of zeros holds no file system, which is why the whole disk sdx gives kFsUnknown.
        Write(enumerator_.devRoot + u"/sdx"_s, QByteArray(65536, '\0'));
        ASSERT_TRUE(QFile::copy(fat32_, enumerator_.devRoot + u"/sdx1"_s));
        // A loop device with a FAT12 image, and one without a backing file.
        Device(u"virtual/loop0"_s, u"loop0"_s, u"7:0"_s, QFileInfo(fat12_).size() / 512, u"0"_s);
        ASSERT_TRUE(QFile::copy(fat12_, enumerator_.devRoot + u"/loop0"_s));
        // loop1 has size 0 and no node file, so it is neither listed nor ready.
        Device(u"virtual/loop1"_s, u"loop1"_s, u"7:1"_s, 0, u"0"_s);
        // A device this user may not read: udev's record names its file system.
        Device(u"sdz/sdz1"_s, u"sdz1"_s, u"8:33"_s, 2048, QString(), true);
        Write(root_ + u"/sys/devices/sdz/removable"_s, "0\n");
        // The \x20 escape decodes to a space, giving the label "My Disk".
        Write(enumerator_.udevDataRoot + u"/b8:33"_s,
              "S:disk/by-label/My\\x20Disk\nE:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL_ENC=My\\x20Disk\n");
    }

    // Each device writes size in sectors, dev as major:minor, an optional removable flag and a
    // partition marker. It then links class/block/name to the devices/ folder, as the kernel does.
    void Device(const QString& path, const QString& name, const QString& dev, qint64 sectors, const QString& removable,
                bool partition = false) {
        const QString dir = root_ + u"/sys/devices/"_s + path;
        Write(dir + u"/size"_s, QByteArray::number(sectors) + '\n');
        Write(dir + u"/dev"_s, dev.toUtf8() + '\n');
        if (!removable.isEmpty()) Write(dir + u"/removable"_s, removable.toUtf8() + '\n');
        if (partition) Write(dir + u"/partition"_s, "1\n");
        ASSERT_TRUE(QFile::link(dir, enumerator_.sysfsRoot + u'/' + name));
    }

    QTemporaryDir dir_;
    QString root_;
    QString fat32_;
    QString fat12_;
    // The enumerator reads only below root_, through the paths SetUp sets.
    DriveEnumerator enumerator_;
};

}  // namespace

// The three drives come back sorted by name. sdx (zeros) and loop1 (size 0) are left out.
TEST_F(FakeSystem, ListsReadyDevicesWithFileSystems) {
    const std::vector<DriveInfo> drives = enumerator_.FillDriveList();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].name, u"loop0"_s);
    EXPECT_EQ(drives[0].fileSystem, u"FAT"_s);
    EXPECT_EQ(drives[0].kind, kFsFat12);
    EXPECT_FALSE(drives[0].removable);
    // loop0 is not mounted, so it has no free space to report.
    EXPECT_FALSE(drives[0].freeBytes.has_value());
    EXPECT_EQ(drives[0].totalBytes, QFileInfo(fat12_).size());

    EXPECT_EQ(drives[1].name, u"sdx1"_s);
    EXPECT_EQ(drives[1].fileSystem, u"FAT32"_s);
    EXPECT_TRUE(drives[1].removable);  // from the parent disk
    // The display name falls back to "Съемный диск" when the fixture's volume has no label.
    EXPECT_EQ(drives[1].DisplayName(), drives[1].label.isEmpty()
                                           ? u"Съемный диск ("_s + enumerator_.devRoot + u"/sdx1)"_s
                                           : drives[1].label + u" ("_s + enumerator_.devRoot + u"/sdx1)"_s);
    EXPECT_EQ(drives[1].FileSystemText(), u"Файловая система: FAT32"_s);

    EXPECT_EQ(drives[2].name, u"sdz1"_s);
    EXPECT_EQ(drives[2].fileSystem, u"NTFS"_s);
    EXPECT_EQ(drives[2].label, u"My Disk"_s);
    EXPECT_EQ(drives[2].DisplayName(), u"My Disk ("_s + enumerator_.devRoot + u"/sdz1)"_s);
    // 2048 sectors × 512 = 1 MiB, shown with the locale's decimal point.
    EXPECT_EQ(drives[2].SpaceText(), u"1,00 МБ"_s.replace(u',', QLocale().decimalPoint()));
}

// udev's record outlives its daemon: once the node holds another medium, the record says nothing.
TEST_F(FakeSystem, StaleUdevRecordIsIgnored) {
    // diskseq 12 matches the record's by-diskseq/12 link, so the record is trusted.
    Write(root_ + u"/sys/devices/sdz/sdz1/diskseq"_s, "12\n");
    Write(enumerator_.udevDataRoot + u"/b8:33"_s, "S:disk/by-diskseq/12\nE:ID_FS_TYPE=ntfs\n");
    EXPECT_EQ(enumerator_.Describe(u"sdz1"_s)->fileSystem, u"NTFS"_s);
    // With diskseq 13 the record no longer fits the node, so its type and label are dropped.
    Write(root_ + u"/sys/devices/sdz/sdz1/diskseq"_s, "13\n");
    const std::optional<DriveInfo> reused = enumerator_.Describe(u"sdz1"_s);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->kind, kFsUnknown);
    EXPECT_TRUE(reused->label.isEmpty());
}

TEST_F(FakeSystem, QueriesOfOneSource) {
    const QString card = enumerator_.devRoot + u"/sdx1"_s;
    // A full node path and a bare kernel name both work.
    EXPECT_EQ(enumerator_.GetFileSystemKind(card), kFsFat32);
    EXPECT_EQ(enumerator_.GetFileSystemKind(u"loop0"_s), kFsFat12);
    EXPECT_EQ(enumerator_.GetFileSystemKind(enumerator_.devRoot + u"/sdx"_s), kFsUnknown);
    EXPECT_TRUE(enumerator_.IsDriveReady(card));
    // Neither a size-0 loop device nor a missing node is ready.
    EXPECT_FALSE(enumerator_.IsDriveReady(enumerator_.devRoot + u"/loop1"_s));
    EXPECT_FALSE(enumerator_.IsDriveReady(enumerator_.devRoot + u"/nothing"_s));

    // Image files are sources too.
    const std::optional<DriveInfo> image = enumerator_.Describe(fat32_);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isImage);
    EXPECT_EQ(image->kind, kFsFat32);
    EXPECT_EQ(image->device, fat32_);
}

TEST_F(FakeSystem, ResolvesSourcesByPathNameAndLabel) {
    const QString devRoot = enumerator_.devRoot;
    const struct {
        QString given;
        QString expected;
    } cases[] = {
        {u"sdx1"_s, devRoot + u"/sdx1"_s},          // kernel name
        {u"My Disk"_s, devRoot + u"/sdz1"_s},       // label of one listed drive
        {fat32_, fat32_},                           // an existing path as it is
        {u"/no/such/device"_s, u"/no/such/device"_s},
        {u"Nobody"_s, u"Nobody"_s},                 // left for the source check to report
        {QString(), QString()},
    };
    // A name matched by nothing comes back unchanged, so a later check can report it.
    for (const auto& c : cases) EXPECT_EQ(ResolveSource(c.given, enumerator_), c.expected) << c.given.toStdString();

    // A label two drives carry names neither.
    Device(u"sdy/sdy1"_s, u"sdy1"_s, u"8:49"_s, 2048, QString(), true);
    Write(root_ + u"/sys/devices/sdy/removable"_s, "0\n");
    Write(enumerator_.udevDataRoot + u"/b8:49"_s, "E:ID_FS_TYPE=ntfs\nE:ID_FS_LABEL_ENC=My\\x20Disk\n");
    EXPECT_EQ(ResolveSource(u"My Disk"_s, enumerator_), u"My Disk"_s);
}

TEST_F(FakeSystem, MountedVolumesReportFreeSpace) {
    const QString mountPoint = root_ + u"/media/card"_s;
    QDir().mkpath(mountPoint);
    // The mountinfo fields are ID, parent, major:minor (8:17 is sdx1), root, mount point, options,
    // "-", type and source.
    Write(enumerator_.mountInfoPath, ("22 1 8:17 / " + mountPoint.toUtf8() + " rw,relatime - vfat " +
                                      enumerator_.devRoot.toUtf8() + "/sdx1 rw\n"));
    const std::optional<DriveInfo> card = enumerator_.Describe(u"sdx1"_s);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->mountPoint, mountPoint);
    ASSERT_TRUE(card->freeBytes.has_value());
    EXPECT_GE(card->UsedPercent(), 0);
    EXPECT_LE(card->UsedPercent(), 100);
    const std::optional<DriveSpace> space = enumerator_.GetDriveSpaceTexts(u"sdx1"_s);
    ASSERT_TRUE(space);
    EXPECT_FALSE(space->freeText.isEmpty());

    // Which device holds a folder.
    QDir().mkpath(mountPoint + u"/DCIM"_s);
    // The folder below DCIM does not exist. The mount point prefix alone decides which device
    // holds it.
    EXPECT_EQ(enumerator_.DeviceHolding(mountPoint + u"/DCIM/new/folder"_s), enumerator_.devRoot + u"/sdx1"_s);
}

TEST(DriveSelection, KeepsTheSelectedDevice) {
    std::vector<DriveInfo> drives(3);
    drives[0].device = u"/dev/loop0"_s;
    drives[1].device = u"/dev/sdb1"_s;
    drives[2].device = u"/dev/sdc1"_s;
    // A device in the list is kept, and an unknown one falls back to the first entry. An empty
    // list gives an empty string.
    EXPECT_EQ(SelectDriveEntry(drives, u"/dev/sdb1"_s), u"/dev/sdb1"_s);
    EXPECT_EQ(SelectDriveEntry(drives, u"/dev/sdq1"_s), u"/dev/loop0"_s);
    EXPECT_EQ(SelectDriveEntry({}, u"/dev/sdb1"_s), QString());

    // Digit runs compare as numbers, so 2 sorts before 10. A disk comes before its partitions. sdb
    // still sorts after sda1, because the disk name decides first.
    EXPECT_TRUE(DeviceNameLess(u"/dev/sdb2"_s, u"/dev/sdb10"_s));
    EXPECT_TRUE(DeviceNameLess(u"/dev/loop9"_s, u"/dev/loop10"_s));
    EXPECT_TRUE(DeviceNameLess(u"/dev/sda"_s, u"/dev/sda1"_s));
    EXPECT_FALSE(DeviceNameLess(u"/dev/sdb"_s, u"/dev/sda1"_s));
}

TEST(FileSystemKind, FromBlkidNames) {
    const struct {
        const char16_t* type;
        const char16_t* version;
        int kind;
    } cases[] = {{u"vfat", u"FAT12", kFsFat12}, {u"vfat", u"FAT16", kFsFat16}, {u"vfat", u"FAT32", kFsFat32},
                 {u"exfat", u"1.0", kFsExFat},  {u"ntfs", u"", kFsNtfs},       {u"ext4", u"1.0", kFsUnknown},
                 {u"", u"", kFsUnknown}};
    // For vfat the version picks FAT12, FAT16 or FAT32. exfat ignores the version, and ext4 or an
    // empty type give unknown.
    for (const auto& c : cases)
        EXPECT_EQ(FileSystemKindFor(QString::fromUtf16(c.type), QString::fromUtf16(c.version)), c.kind);
    // FAT12 is named plain "FAT", the name drives[0] carried in the listing.
    EXPECT_EQ(FileSystemName(kFsFat12), u"FAT"_s);
    EXPECT_EQ(FileSystemName(kFsExFat), u"exFAT"_s);
}

namespace {

// A partitioned image offers each partition as a source of its own, which
// the checks and the probe read through the image's table.
TEST(ImagePartitions, EachPartitionIsASource) {
    const QByteArray root = qgetenv("KOLVEX_FIXTURES_DIR");
    const QString image = QString::fromLocal8Bit(root) + u"/partitions/mbr-logical.img"_s;
    // The fixture folder comes from the environment. The test is skipped when it is unset or the
    // image is absent.
    if (root.isEmpty() || !QFile::exists(image)) GTEST_SKIP() << "partition fixtures not generated";
    DriveEnumerator drives;
    // The MBR's p2 is the extended container and p5 a logical partition inside it, so only p1 and
    // p5 are sources.
    const std::vector<DriveInfo> sources = drives.DescribeSources(image);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].device, image + u"/p1"_s);
    EXPECT_EQ(sources[0].fileSystem, u"FAT16"_s);
    // 20 << 20 is 20971520 bytes.
    EXPECT_EQ(sources[0].totalBytes, 20 << 20);
    EXPECT_EQ(sources[1].device, image + u"/p5"_s);
    EXPECT_EQ(sources[1].partition, 5);
    EXPECT_EQ(sources[1].fileSystem, u"FAT32"_s);
    EXPECT_EQ(sources[1].label, u"PART5"_s);
    EXPECT_EQ(CheckSource(image + u"/p5"_s), SourceProblem::None);
    EXPECT_EQ(CheckSource(image + u"/p2"_s), SourceProblem::NotFound);  // the extended container
    EXPECT_EQ(CheckSource(image + u"/p9"_s), SourceProblem::NotFound);
    // The whole image, offered beside its partitions, is named by them.
    const std::optional<DriveInfo> whole = drives.Describe(image);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->partitions, 2);
    EXPECT_EQ(whole->FileSystemText(), u"Весь диск, разделов: 2"_s);
    EXPECT_EQ(sources[1].FileSystemText(), u"Файловая система: FAT32"_s);
    // A plain volume stays one source.
    REQUIRE_FIXTURE(fat16, "fat16.img");
    // A volume without a partition table is its own single source, with 0 partitions.
    ASSERT_EQ(drives.DescribeSources(fat16).size(), 1u);
    EXPECT_EQ(drives.DescribeSources(fat16)[0].device, fat16);
    EXPECT_EQ(drives.DescribeSources(fat16)[0].partitions, 0);
}

}  // namespace
