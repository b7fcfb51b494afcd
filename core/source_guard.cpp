/*
 * Decides whether files written below a restore target would end up on a source block device or
 * image, using Linux's sysfs and /proc/self/mountinfo. TargetIsOnSource stats the source and the
 * nearest existing ancestor of the target, then passes the target's st_dev to a Tracer. The Tracer
 * gathers into one set the block devices that file system writes to: it resolves anonymous devices
 * through mount sources, stacked devices through slaves/ and loop devices through their backing
 * files, which leads back into file systems. While tracing, it raises a flag if a loop or FUSE
 * backing file is the source image itself. Finally the collected devices are compared with the
 * source device, its partitions and its parent disk.
 */
#include "core/source_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vormand {

namespace {

using namespace Qt::StringLiterals;

bool Stat(const QString& path, struct stat& st) { return ::stat(QFile::encodeName(path).constData(), &st) == 0; }

// Reads at most 4096 bytes and trims them, so sysfs values lose their newline. An unopenable file
// and an empty one both give an empty string, which callers read as none.
QString ReadSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Parses the "major:minor" form of sysfs dev files, e.g. "8:17" gives makedev(8, 17). colon <= 0
// rejects both a missing colon and an empty major, and toUInt rejects an empty minor such as "8:".
bool ParseDev(const QString& text, dev_t& dev) {
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) return false;
    bool okMajor = false, okMinor = false;
    const uint maj = text.left(colon).toUInt(&okMajor);
    const uint min = text.mid(colon + 1).toUInt(&okMinor);
    if (!okMajor || !okMinor) return false;
    dev = makedev(maj, min);
    return true;
}

// The device's folder under /sys/devices (empty when it has none).
QString SysfsDir(dev_t dev) {
    // canonicalFilePath resolves the /sys/dev/block symlink and gives an empty string when no such
    // entry exists.
    return QFileInfo(u"/sys/dev/block/%1:%2"_s.arg(major(dev)).arg(minor(dev))).canonicalFilePath();
}

// The whole disk of a partition (or nothing).
bool ParentDisk(dev_t dev, dev_t& parent) {
    const QString dir = SysfsDir(dev);
    if (dir.isEmpty() || !QFileInfo::exists(dir + u"/partition"_s)) return false;
    // A partition's sysfs folder sits inside its disk's folder, so the disk's dev file is one
    // level up: .../sdb/sdb1 reads .../sdb/dev.
    return ParseDev(ReadSmall(QFileInfo(dir).absolutePath() + u"/dev"_s), parent);
}

// Mountinfo escapes blanks and backslashes as \ooo.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The bounds test makes sure all three digits exist. Only a nonzero octal value counts as
        // an escape, so "\040" becomes a space, while "\000" or "\9ab" stay as literal text.
        if (field[i] == '\\' && i + 3 < field.size() && field.mid(i + 1, 3).toInt(nullptr, 8) > 0) {
            out += char(field.mid(i + 1, 3).toInt(nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return QFile::decodeName(out);
}

// What the mounts with this (anonymous) device number were mounted from.
QStringList MountSources(dev_t dev) {
    QStringList sources;
    QFile file(u"/proc/self/mountinfo"_s);
    if (!file.open(QIODevice::ReadOnly)) return sources;
    // Built the way mountinfo's third field writes it, e.g. "0:45", so it can be compared byte for
    // byte.
    const QByteArray key = QByteArray::number(major(dev)) + ':' + QByteArray::number(minor(dev));
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields[2] != key) continue;
        const qsizetype dash = fields.indexOf("-");
        // After the "-" separator come the file system type and then the mount source, hence dash
        // + 2.
        if (dash >= 0 && dash + 2 < fields.size()) sources << Unescape(fields[dash + 2]);
    }
    return sources;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

class Tracer {
public:
    explicit Tracer(const struct stat& source) : source_(source) {}

    // Adds the devices a file system with this st_dev writes to.
    void AddFileSystem(dev_t dev) {
        // Major 0 is the kernel's anonymous device range, which has no sysfs folder to follow.
        if (major(dev) == 0) {
            // FUSE, btrfs and the like: the mount table names the device.
            for (const QString& from : MountSources(dev)) {
                struct stat st;
                if (!Stat(from, st)) continue;
                if (S_ISBLK(st.st_mode))
                    AddDevice(st.st_rdev);
                else if (S_ISREG(st.st_mode) && S_ISREG(source_.st_mode) && SameFile(st, source_))
                    imageMounted_ = true;  // a FUSE driver reading the image itself
            }
        }
        // The device itself is always recorded, even when it has no sysfs folder.
        AddDevice(dev);
    }

    bool ImageMounted() const { return imageMounted_; }
    const std::set<dev_t>& Devices() const { return devices_; }

private:
    void AddDevice(dev_t dev) {
        // A failed insert means the device was already traced, which breaks cycles. Expansion
        // stops once the set holds more than 256 devices.
        if (!devices_.insert(dev).second || devices_.size() > 256) return;
        const QString dir = SysfsDir(dev);
        if (dir.isEmpty()) return;
        // Stacked devices write to what lies below them.
        const QDir slaves(dir + u"/slaves"_s);
        for (const QString& name : slaves.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            dev_t below;
            if (ParseDev(ReadSmall(slaves.filePath(name) + u"/dev"_s), below)) AddDevice(below);
        }
        // Loop data is checked on the device and on its parent disk, so a partition of a loop
        // device is still traced to the backing file.
        FollowLoop(dir);
        dev_t parent;
        if (ParentDisk(dev, parent)) {
            const QString parentDir = SysfsDir(parent);
            if (!parentDir.isEmpty()) FollowLoop(parentDir);
        }
    }

    // A loop device writes into its backing file, on whatever holds that.
    void FollowLoop(const QString& dir) {
        QString backing = ReadSmall(dir + u"/loop/backing_file"_s);
        if (backing.isEmpty()) return;
        // The kernel appends " (deleted)", ten characters, to an unlinked backing file; it is cut
        // off so the path can still be stat'ed.
        if (backing.endsWith(u" (deleted)"_s)) backing.chop(10);
        struct stat st;
        if (!Stat(backing, st)) return;
        if (S_ISREG(source_.st_mode) && SameFile(st, source_)) imageMounted_ = true;
        if (S_ISBLK(st.st_mode))
            AddDevice(st.st_rdev);
        else if (++depth_ < 16)
            AddFileSystem(st.st_dev);
    }

    struct stat source_;
    std::set<dev_t> devices_;
    bool imageMounted_ = false;
    int depth_ = 0;
};

// The target itself or the nearest folder above it that exists.
bool NearestExisting(const QString& target, struct stat& st) {
    // The path is made absolute and cleaned first, so walking up by absolutePath ends at "/".
    // There parent equals path and the loop returns false.
    QString path = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    for (;;) {
        if (Stat(path, st)) return true;
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path) return false;
        path = parent;
    }
}

}  // namespace

bool TargetIsOnSource(const QString& target, const QString& source) {
    struct stat src, at;
    // A target that does not exist yet is judged by its nearest existing folder; an empty or
    // unstattable source gives false.
    if (source.isEmpty() || target.isEmpty() || !Stat(source, src) || !NearestExisting(target, at)) return false;
    if (!S_ISBLK(src.st_mode) && !S_ISREG(src.st_mode)) return false;
    Tracer tracer(src);
    tracer.AddFileSystem(at.st_dev);
    // The image case is settled first; for an image file nothing else can match.
    if (tracer.ImageMounted()) return true;
    if (!S_ISBLK(src.st_mode)) return false;
    const dev_t sourceDev = src.st_rdev;
    dev_t sourceDisk = 0;
    const bool sourceIsPartition = ParentDisk(sourceDev, sourceDisk);
    for (const dev_t dev : tracer.Devices()) {
        dev_t disk;
        if (dev == sourceDev) return true;
        // A partition of the source counts too, e.g. source /dev/sdb and a target on sdb1.
        if (ParentDisk(dev, disk) && disk == sourceDev) return true;  // a partition of the source
        // So does the whole disk holding a partition source, e.g. source sdb1 and a target whose
        // file system is on sdb.
        if (sourceIsPartition && sourceDisk == dev) return true;      // the disk holding it
    }
    return false;
}

}  // namespace vormand
