// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's way to disks: the UDisks2 daemon on the system bus lists
// the block devices, and opens one the user may not read, read-only, after
// polkit has agreed (org.freedesktop.UDisks2.Block.OpenForBackup). Without a
// system bus or the daemon every call answers "not available", and the
// libblkid list and its advice stand alone.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace vormand {

// One block device as UDisks2 describes it.
struct UDisksBlock {
    QString device;     // /dev/sdb1, /dev/loop0
    QString objectPath;
    qint64 size = 0;
    QString idType;     // blkid's TYPE as udev recorded it ("vfat", "ntfs", ...)
    QString idVersion;  // "FAT32", ...
    QString label;
    bool removable = false;  // the drive's media can be removed (a card, a stick)
    bool hintIgnore = false;
    QString mountPoint;  // the first one, empty when not mounted
};

enum class UDisksError {
    None,
    NotAvailable,   // no system bus, no daemon, or it does not know the device
    NotAuthorized,  // polkit said no, or the user dismissed the question
    Failed,         // any other answer (detail says what)
};

// A read-only descriptor UDisks2 handed out; closed with the object.
class UDisksDescriptor {
public:
    UDisksDescriptor() = default;
    explicit UDisksDescriptor(int fd) : fd_(fd) {}
    ~UDisksDescriptor();
    UDisksDescriptor(UDisksDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    UDisksDescriptor& operator=(UDisksDescriptor&& other) noexcept;
    UDisksDescriptor(const UDisksDescriptor&) = delete;
    UDisksDescriptor& operator=(const UDisksDescriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // "/proc/self/fd/N": the engine and libblkid read through it.
    QString Path() const;

private:
    int fd_ = -1;
};

struct UDisksOpenResult {
    UDisksDescriptor descriptor;
    UDisksError error = UDisksError::NotAvailable;
    QString detail;  // the daemon's message for Failed
};

class UDisksClient {
public:
    // Every block device with a size, or nothing when UDisks2 cannot be asked.
    std::optional<std::vector<UDisksBlock>> Blocks() const;
    // The one block whose device (or one of its links) is device.
    std::optional<UDisksBlock> Find(const QString& device) const;
    // OpenForBackup on device. Blocks while polkit asks the user, so it
    // belongs on a worker thread; timeoutMs bounds the wait.
    UDisksOpenResult OpenForBackup(const QString& device, int timeoutMs = 5 * 60 * 1000) const;
};

// The block device a source reads from: source itself, or DISK of "DISK/pN";
// empty when that is no block device.
QString BlockDeviceOfSource(const QString& source);

}  // namespace vormand
