// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sources/udisks.h"

#include "core/sources/volume_probe.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QVariantMap>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

// The daemon's bus name and the interface names by which entries of the GetManagedObjects reply
// are looked up.
const QString kService = u"org.freedesktop.UDisks2"_s;
const QString kBlockInterface = u"org.freedesktop.UDisks2.Block"_s;
const QString kDriveInterface = u"org.freedesktop.UDisks2.Drive"_s;
const QString kFilesystemInterface = u"org.freedesktop.UDisks2.Filesystem"_s;
// Listing asks a local daemon: an answer that takes longer means it hangs.
constexpr int kListTimeoutMs = 5000;
// Before opening, a slow daemon (a busy machine, a fresh start) is waited
// for: not finding the device would send the user to the wrong advice.
constexpr int kFindTimeoutMs = 25000;

using InterfaceMap = QMap<QString, QVariantMap>;
using ObjectMap = QMap<QDBusObjectPath, InterfaceMap>;

// Every type a reply is read into, and those QtDBus queues between its bus
// thread and ours, are registered before the first call, on the calling
// thread: left to lazy registration their ids depend on which thread gets
// there first.
void RegisterTypes() {
    // call_once runs the registrations exactly once, even when two threads reach the first call
    // together; later calls return at once.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<QDBusMessage>();
        qRegisterMetaType<QDBusError>();
        qRegisterMetaType<QDBusArgument>();
        qRegisterMetaType<QDBusObjectPath>();
        qRegisterMetaType<QDBusVariant>();
        qRegisterMetaType<QDBusUnixFileDescriptor>();
        qDBusRegisterMetaType<QList<QByteArray>>();
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ObjectMap>();
    });
}

// Byte-array paths may end in NUL bytes. Every trailing NUL is chopped before decoding, so
// "/dev/sdb1\0" becomes "/dev/sdb1" and compares equal to a plain path.
QString FromBytes(QByteArray bytes) {
    while (bytes.endsWith('\0')) bytes.chop(1);
    return QFile::decodeName(bytes);
}

// "aay" arrives as a D-Bus argument inside the variant; anything else is
// not a list of names.
QList<QByteArray> ByteArrays(const QVariant& value) {
    // A missing property gives an invalid QVariant and fails this check, so it reads as an empty
    // list rather than an error.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"aay"_s) return {};
    return qdbus_cast<QList<QByteArray>>(argument);
}

bool SystemBusUp() {
    // The types are registered before the connection is first touched, so they get their ids on
    // this thread.
    RegisterTypes();
    // No system bus at all (a server, a container): the connection fails at
    // once rather than after a timeout.
    return QDBusConnection::systemBus().isConnected();
}

// Gives the GetManagedObjects reply keyed by object path as a string. It gives nothing on an error
// reply, a timeout or a reply of another shape.
std::optional<QMap<QString, InterfaceMap>> ManagedObjects(int timeoutMs) {
    if (!SystemBusUp()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, u"/org/freedesktop/UDisks2"_s,
                                                       u"org.freedesktop.DBus.ObjectManager"_s,
                                                       u"GetManagedObjects"_s);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant& first = reply.arguments().at(0);
    if (first.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    const QDBusArgument argument = first.value<QDBusArgument>();
    // Only a reply of exactly this signature is read into the map; anything else counts as no
    // answer.
    if (argument.currentSignature() != u"a{oa{sa{sv}}}"_s) return std::nullopt;
    QMap<QString, InterfaceMap> objects;
    const ObjectMap byPath = qdbus_cast<ObjectMap>(argument);
    // Keys become plain strings so that ReadBlocks can look up a block's Drive property, itself a
    // path, with constFind.
    for (auto it = byPath.cbegin(); it != byPath.cend(); ++it) objects.insert(it.key().path(), it.value());
    return objects;
}

// Each object with a Block interface becomes a UDisksBlock paired with every name it answers to.
// Objects come in ascending path order, as QMap keeps them.
std::vector<std::pair<UDisksBlock, QStringList>> ReadBlocks(const QMap<QString, InterfaceMap>& objects) {
    std::vector<std::pair<UDisksBlock, QStringList>> blocks;
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        const InterfaceMap& interfaces = it.value();
        if (!interfaces.contains(kBlockInterface)) continue;
        const QVariantMap& block = interfaces[kBlockInterface];
        UDisksBlock info;
        info.objectPath = it.key();
        info.device = FromBytes(block.value(u"PreferredDevice"_s).toByteArray());
        const QString device = FromBytes(block.value(u"Device"_s).toByteArray());
        if (info.device.isEmpty()) info.device = device;
        info.size = block.value(u"Size"_s).toLongLong();
        info.idType = block.value(u"IdType"_s).toString();
        info.idVersion = block.value(u"IdVersion"_s).toString();
        info.label = block.value(u"IdLabel"_s).toString();
        info.hintIgnore = block.value(u"HintIgnore"_s).toBool();
        const QString drivePath = block.value(u"Drive"_s).value<QDBusObjectPath>().path();
        // A block whose Drive path names no listed object stays not removable.
        if (const auto drive = objects.constFind(drivePath); drive != objects.cend()) {
            const QVariantMap properties = drive.value().value(kDriveInterface);
            info.removable = properties.value(u"Removable"_s).toBool() || properties.value(u"MediaRemovable"_s).toBool();
        }
        if (interfaces.contains(kFilesystemInterface)) {
            const QList<QByteArray> points = ByteArrays(interfaces[kFilesystemInterface].value(u"MountPoints"_s));
            // Only the first mount point is kept; a volume mounted in several places reports just
            // that one.
            if (!points.isEmpty()) info.mountPoint = FromBytes(points.front());
        }
        // The names are the preferred device, the raw Device and every symlink, so Find matches
        // /dev/sdb1 as well as a /dev/disk link to it. Duplicates do no harm to contains.
        QStringList names{info.device, device};
        for (const QByteArray& link : ByteArrays(block.value(u"Symlinks"_s))) names << FromBytes(link);
        blocks.emplace_back(std::move(info), names);
    }
    return blocks;
}

}  // namespace

UDisksDescriptor::~UDisksDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Self-assignment is skipped, or the descriptor would be closed and then kept. Otherwise the old
// descriptor is closed before this object takes over the other's. The other is left at -1, so only
// one object ever closes it.
UDisksDescriptor& UDisksDescriptor::operator=(UDisksDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// The path names the device only while this object keeps the descriptor open.
QString UDisksDescriptor::Path() const { return u"/proc/self/fd/"_s + QString::number(fd_); }

std::optional<std::vector<UDisksBlock>> UDisksClient::Blocks() const {
    const std::optional<QMap<QString, InterfaceMap>> objects = ManagedObjects(kListTimeoutMs);
    if (!objects) return std::nullopt;
    std::vector<UDisksBlock> blocks;
    for (auto& [block, names] : ReadBlocks(*objects))
        if (block.size > 0) blocks.push_back(std::move(block));
    return blocks;
}

std::optional<UDisksBlock> UDisksClient::Find(const QString& device) const {
    if (device.isEmpty()) return std::nullopt;
    const std::optional<QMap<QString, InterfaceMap>> objects = ManagedObjects(kFindTimeoutMs);
    if (!objects) return std::nullopt;
    // canonicalFilePath resolves symlinks, so a link path finds the block listed under its kernel
    // name. It is empty for a path that does not exist, and then only the literal text is
    // compared; the first matching block in path order is returned.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    for (auto& [block, names] : ReadBlocks(*objects))
        if (names.contains(device) || (!canonical.isEmpty() && names.contains(canonical))) return block;
    return std::nullopt;
}

UDisksOpenResult UDisksClient::OpenForBackup(const QString& device, int timeoutMs) const {
    UDisksOpenResult result;
    // When the block is not found or there is no daemon, result keeps its default NotAvailable.
    const std::optional<UDisksBlock> block = Find(device);
    if (!block) return result;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, block->objectPath, kBlockInterface, u"OpenForBackup"_s);
    // An empty options map: polkit may ask the user (auth.no_user_interaction
    // false); the message says so as well, or polkit never looks for an agent.
    call << QVariantMap();
    call.setInteractiveAuthorizationAllowed(true);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        result.detail = reply.errorMessage();
        // startsWith also takes any error name that extends NotAuthorized. The three bus errors
        // mean the daemon is absent or gave no answer within timeoutMs. Every other name is
        // Failed, with the daemon's message in detail.
        if (name.startsWith(u"org.freedesktop.UDisks2.Error.NotAuthorized"_s))
            result.error = UDisksError::NotAuthorized;
        else if (name == u"org.freedesktop.DBus.Error.ServiceUnknown"_s || name == u"org.freedesktop.DBus.Error.NoReply"_s ||
                 name == u"org.freedesktop.DBus.Error.Disconnected"_s)
            result.error = UDisksError::NotAvailable;
        else
            result.error = UDisksError::Failed;
        return result;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        result.error = UDisksError::Failed;
        return result;
    }
    const QDBusUnixFileDescriptor handed = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    // The QDBusUnixFileDescriptor closes its own copy when it goes, so a close-on-exec duplicate
    // is taken for the result to own.
    const int fd = handed.isValid() ? ::fcntl(handed.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
    if (fd < 0) {
        result.error = UDisksError::Failed;
        return result;
    }
    // The read-only promise is checked, not assumed.
    if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) {
        ::close(fd);
        result.error = UDisksError::Failed;
        return result;
    }
    // Ownership moves into result, and the UDisksDescriptor closes fd when destroyed.
    result.descriptor = UDisksDescriptor(fd);
    result.error = UDisksError::None;
    return result;
}

// An existing source is checked as it is. Only when stat fails is it split as "DISK/pN" and DISK
// checked instead: "/dev/sdb/p2" gives "/dev/sdb" when that is a block device, while "card.img/p1"
// gives empty because card.img is a regular file.
QString BlockDeviceOfSource(const QString& source) {
    QString disk = source;
    int number = 0;
    struct stat st;
    if (::stat(QFile::encodeName(source).constData(), &st) != 0) {
        if (!SplitPartitionSource(source, disk, number)) return {};
        if (::stat(QFile::encodeName(disk).constData(), &st) != 0) return {};
    }
    return S_ISBLK(st.st_mode) ? disk : QString();
}

}  // namespace vormand
