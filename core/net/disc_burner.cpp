// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/net/disc_burner.h"

#include <libburn/libburn.h>
#include <libisofs/libisofs.h>

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

// libburn declares itself inside namespace burn for C++; libisofs names the
// same C struct burn_source in the global namespace.
using namespace burn;
using BurnSource = burn::burn_source;

namespace vormand {

namespace {

burn_drive* Drive(void* p) { return static_cast<burn_drive*>(p); }

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        burn_initialize();
        // Messages are collected for the error text, never printed.
        char queue[] = "ALL";
        char print[] = "NEVER";
        char prefix[] = "vormand: ";
        burn_msgs_set_severities(queue, print, prefix);
        // A read-only file or device is a device that cannot write.
        burn_allow_drive_role_4(1);
        iso_init();
        char utf8[] = "UTF-8";
        iso_set_local_charset(utf8, 0);
    });
}

// Volume labels: what libisofs stores for an ISO 9660 volume id.
bool IsDChar(QChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'; }

constexpr off_t kBlock = 2048;
// The system area and volume descriptors an overwritable disc's readers look
// at: libisofs rewrites them to point at the newest session.
constexpr int kHeadBlocks = 32;

// DVD+RW, DVD-RW restricted overwrite, DVD-RAM, BD-RE.
bool OverwritableProfile(int profile) {
    return profile == 0x12 || profile == 0x13 || profile == 0x1a || profile == 0x43;
}

// Random-access files and block devices behind "stdio:" grow like an
// overwritable disc.
bool Overwritable(burn_drive* drive, int profile) {
    const int role = burn_drive_get_drive_role(drive);
    return role == 2 || (role == 1 && OverwritableProfile(profile));
}

bool ReadBlocks(burn_drive* drive, off_t block, char* data, off_t count) {
    off_t got = 0;
    // Quiet and no block-by-block retry: a blank area is an answer, not an error.
    return burn_read_data(drive, block * kBlock, data, count * kBlock, &got, 2 | 4) > 0 && got == count * kBlock;
}

// libisofs reads the previous session through the grabbed drive.
int SourceOpen(IsoDataSource*) { return 1; }
int SourceClose(IsoDataSource*) { return 1; }
int SourceRead(IsoDataSource* source, uint32_t lba, uint8_t* buffer) {
    return ReadBlocks(static_cast<burn_drive*>(source->data), lba, reinterpret_cast<char*>(buffer), 1)
               ? 1
               : static_cast<int>(ISO_DATA_SOURCE_MISHAP);
}
// libisofs frees the source itself (with free) at its last reference.
void SourceFree(IsoDataSource*) {}

bool HasChild(IsoDir* dir, const QByteArray& name) {
    IsoNode* node = nullptr;
    return iso_dir_get_node(dir, name.constData(), &node) == 1;
}

// name, name_1, name_2... before the extension, as the restore names its files.
QByteArray FreeName(IsoDir* dir, const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QByteArray candidate = name.toUtf8();
    for (int k = 1; HasChild(dir, candidate); ++k) candidate = (base + u'_' + QString::number(k) + ext).toUtf8();
    return candidate;
}

}  // namespace

DiscClass DiscClassForProfile(int profile) {
    if (profile >= 0x10 && profile <= 0x2b) return DiscClass::Dvd;
    if (profile >= 0x40 && profile <= 0x43) return DiscClass::BluRay;
    return DiscClass::Cd;
}

double SpeedUnit(DiscClass discClass) {
    switch (discClass) {
    case DiscClass::Dvd: return 1385.0;
    case DiscClass::BluRay: return 4495.5;
    case DiscClass::Cd: break;
    }
    return 176.46;
}

QStringList SpeedLines(int maxWriteSpeed, DiscClass discClass, const std::function<int(int)>& applied,
                       const QString& caption, const QLocale& locale) {
    QStringList lines;
    const double unit = SpeedUnit(discClass);
    for (long n = std::lround(maxWriteSpeed / unit); n >= 1; --n) {
        const int g = applied(static_cast<int>(std::lround(static_cast<double>(n) * unit)));
        const QString line = QString::number(std::lround(g / unit)) + QLatin1String("x (") + locale.toString(g) +
                             QLatin1Char(' ') + caption + QLatin1Char(')');
        if (!lines.contains(line)) lines << line;
    }
    return lines;
}

int SpeedForLine(const QString& line, DiscClass discClass) {
    const qsizetype x = line.indexOf(u'x');
    bool ok = false;
    const int steps = (x < 0 ? line : line.left(x)).trimmed().toInt(&ok);
    if (!ok) return 0;
    // One step of the disc's own class: a Blu-ray step is not a DVD step.
    return static_cast<int>(std::lround(steps * SpeedUnit(discClass)));
}

QString DefaultVolumeLabel(const QDate& today) {
    return QStringLiteral("RESTORE ") + today.toString(QStringLiteral("ddMMyyyy"));
}

QString DefaultDiscFolder(const QDate& today) {
    return Str(StringId::REG_DEF_CD_FOLDER) + today.toString(QStringLiteral("ddMMyyyy"));
}

QString NormalisedVolumeLabel(const QString& label) {
    QString out;
    for (QChar c : label.toUpper()) out += IsDChar(c) ? c : u'_';
    return out.left(32);
}

StringId DiscReason(const DiscState& state) {
    if (!state.burner) return StringId::MSG_INF_BURN_DEVICE;
    if (state.closed) return StringId::MSG_DISC_CLOSED;
    return StringId::MSG_NO_DISC;
}

std::optional<StringId> BurnRefusal(const DiscState& state, qint64 folderBytes, qint64 folderFiles) {
    if (!state.burner) return StringId::MSG_INF_BURN_DEVICE;
    if (state.closed) return StringId::MSG_DISC_CLOSED;
    if (!state.writable) return StringId::MSG_INF_WRITE_DEVICE;
    if (state.discSize < folderBytes) return StringId::MSG_INF_SIZE_DISC;
    if (folderFiles == 0) return StringId::MSG_INF_SELECT_FILES;
    return std::nullopt;
}

DiscBurner::DiscBurner() { GlobalInit(); }

DiscBurner::~DiscBurner() {
    if (burning_) {
        Cancel();
        WaitForBurn();
    }
    FreeBurn();
    Release();
}

QString DiscBurner::TakeMessages() {
    QString text;
    char minimum[] = "SORRY";
    char message[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0;
    int osErrno = 0;
    while (burn_msgs_obtain(minimum, &code, message, &osErrno, severity) > 0) {
        if (!text.isEmpty()) text += QLatin1String("\r\n");
        text += QString::fromLocal8Bit(message);
    }
    return text;
}

QStringList DiscBurner::ScanDevices(const QStringList& extraAddresses) {
    Release();
    addresses_.clear();
    QStringList lines;
    burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    while (!burn_drive_scan(&infos, &count)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (unsigned int i = 0; i < count; ++i) {
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn_drive_get_adr(&infos[i], address) <= 0) continue;
        addresses_.push_back(QString::fromLocal8Bit(address));
        lines << addresses_.back() + QLatin1String(": ") +
                     QStringLiteral("%1 %2 %3")
                         .arg(QString::fromLatin1(infos[i].vendor).trimmed(),
                              QString::fromLatin1(infos[i].product).trimmed(),
                              QString::fromLatin1(infos[i].revision).trimmed());
    }
    // Found drives are only listed; each is grabbed when chosen.
    if (infos) burn_drive_info_free(infos);
    for (const QString& extra : extraAddresses) {
        addresses_.push_back(extra);
        lines << extra + QLatin1String(": ") + Str(StringId::CAPTION_IMAGE_FILE_DRIVE);
    }
    TakeMessages();
    return lines;
}

QString DiscBurner::Address(int index) const {
    return index >= 0 && index < DeviceCount() ? addresses_[static_cast<size_t>(index)] : QString();
}

void DiscBurner::Forget() {
    if (burning_) return;
    Release();
    addresses_.clear();
    speeds_.clear();
    state_ = DiscState();
}

void DiscBurner::Release() {
    if (!drive_) return;
    burn_drive_release(Drive(drive_), 0);
    burn_drive_info_free(static_cast<burn_drive_info*>(driveInfo_));
    drive_ = nullptr;
    driveInfo_ = nullptr;
}

DiscState DiscBurner::SelectDevice(int index) {
    if (burning_) return state_;
    Release();
    state_ = DiscState();
    speeds_.clear();
    const QByteArray address = Address(index).toLocal8Bit();
    if (address.isEmpty()) return state_;
    burn_drive_info* info = nullptr;
    if (burn_drive_scan_and_grab(&info, const_cast<char*>(address.constData()), 1) <= 0 || !info) {
        error_ = TakeMessages();
        return state_;
    }
    driveInfo_ = info;
    drive_ = info->drive;
    const int role = burn_drive_get_drive_role(Drive(drive_));
    state_.burner = role == 2 || role == 3 || role == 5 ||
                    (role == 1 && (info->write_cdr || info->write_cdrw || info->write_dvdr || info->write_dvdram ||
                                   burn_drive_get_write_speed(Drive(drive_)) > 0));
    const burn_disc_status status = burn_disc_get_status(Drive(drive_));
    char profileName[80] = {};
    burn_disc_get_profile(Drive(drive_), &state_.profile, profileName);
    state_.discClass = DiscClassForProfile(state_.profile);
    const bool overwritable = Overwritable(Drive(drive_), state_.profile);
    state_.writable = status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE ||
                      (overwritable && status == BURN_DISC_FULL);
    // A closed write-once disc takes nothing more; saying so beats a burn
    // that fails half-way.
    state_.closed = status == BURN_DISC_FULL && !overwritable;
    state_.maxWriteSpeed = burn_drive_get_write_speed(Drive(drive_));
    burn_speed_descriptor* list = nullptr;
    if (burn_drive_get_speedlist(Drive(drive_), &list) > 0) {
        for (burn_speed_descriptor* d = list; d; d = d->next)
            if (d->write_speed > 0) speeds_.push_back(d->write_speed);
        burn_drive_free_speedlist(&list);
    }
    qint64 used = 0;
    if (state_.burner && state_.writable) {
        const Previous previous = FindPrevious(nullptr);
        head_.clear();  // read again when a burn starts
        state_.appending = previous.present;
        if (previous.unreadable) {
            state_.closed = true;
            state_.writable = false;
        }
        // An overwritable disc reports its whole size; the earlier sessions
        // stay where they are.
        if (previous.present && previous.overwritable) used = qint64(previous.nextBlock) * kBlock;
    }
    if (state_.burner && state_.writable)
        state_.discSize = std::max<qint64>(0, burn_disc_available_space(Drive(drive_), nullptr) - used);
    if (!state_.burner || !state_.writable) state_.discSize = 0;
    TakeMessages();
    return state_;
}

int DiscBurner::AppliedSpeed(int requested) const {
    // The fastest speed the drive offers that does not exceed the request;
    // a file takes any.
    int best = 0;
    int slowest = 0;
    for (int speed : speeds_) {
        if (speed <= requested && speed > best) best = speed;
        if (slowest == 0 || speed < slowest) slowest = speed;
    }
    if (speeds_.empty()) return requested;
    return best > 0 ? best : slowest;
}

void DiscBurner::FreeBurn() {
    if (burnOpts_) burn_write_opts_free(static_cast<burn_write_opts*>(burnOpts_));
    if (disc_) burn_disc_free(static_cast<burn_disc*>(disc_));
    if (session_) burn_session_free(static_cast<burn_session*>(session_));
    if (track_) burn_track_free(static_cast<burn_track*>(track_));
    if (isoSource_) burn_source_free(static_cast<BurnSource*>(isoSource_));
    if (writeOpts_) iso_write_opts_free(static_cast<IsoWriteOpts*>(writeOpts_));
    if (image_) iso_image_unref(static_cast<IsoImage*>(image_));
    burnOpts_ = disc_ = session_ = track_ = isoSource_ = writeOpts_ = image_ = nullptr;
}

DiscBurner::Previous DiscBurner::FindPrevious(void* burnOpts) {
    Previous previous;
    burn_drive* drive = Drive(drive_);
    int profile = 0;
    char profileName[80] = {};
    burn_disc_get_profile(drive, &profile, profileName);
    if (Overwritable(drive, profile)) {
        previous.overwritable = true;
        // No sessions here: the image's own primary volume descriptor says
        // where it ends.
        int capacity = 0;
        if (burn_get_read_capacity(drive, &capacity, 0) <= 0 || capacity <= 16) return previous;
        char descriptor[kBlock];
        if (!ReadBlocks(drive, 16, descriptor, 1) || std::memcmp(descriptor, "\x01" "CD001\x01", 7) != 0)
            return previous;  // no ISO 9660 image: written over like a blank disc
        const auto* p = reinterpret_cast<const unsigned char*>(descriptor) + 80;
        const quint32 blocks = quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
        head_ = QByteArray(kHeadBlocks * kBlock, '\0');
        if (!ReadBlocks(drive, 0, head_.data(), kHeadBlocks)) {
            previous.unreadable = true;
            return previous;
        }
        previous.present = true;
        previous.importBlock = 0;
        // Past the head that gets rewritten, on a 32 KiB boundary (DVD+RW).
        previous.nextBlock = std::max<quint32>(kHeadBlocks, (blocks + 15) / 16 * 16);
        return previous;
    }
    if (burn_disc_get_status(drive) != BURN_DISC_APPENDABLE) return previous;
    int start = 0;
    int lba = 0;
    int next = 0;
    if (burn_disc_get_msc1(drive, &start) <= 0 ||
        burn_disc_track_lba_nwa(drive, static_cast<burn_write_opts*>(burnOpts), 0, &lba, &next) <= 0 || start < 0 ||
        next <= start) {
        previous.unreadable = true;
        return previous;
    }
    previous.present = true;
    previous.importBlock = quint32(start);
    previous.nextBlock = quint32(next);
    return previous;
}

bool DiscBurner::WriteHead() {
    if (burn_random_access_write(Drive(drive_), 0, head_.data(), head_.size(), 1) == 1) return true;
    error_ = QStringLiteral("volume descriptors") + QLatin1String("\r\n") + TakeMessages();
    return false;
}

bool DiscBurner::StartBurn(const QStringList& files, const QString& folderName, const QString& volumeLabel,
                           int writeSpeed) {
    error_.clear();
    wroteWell_ = false;
    if (burning_ || !drive_) {
        error_ = QStringLiteral("no device");
        return false;
    }
    FreeBurn();
    head_.clear();
    const auto fail = [this](const QString& what, int code = 0) {
        error_ = what;
        if (code < 0) error_ += QLatin1String(": ") + QString::fromLocal8Bit(iso_error_to_msg(code));
        const QString messages = TakeMessages();
        if (!messages.isEmpty()) error_ += QLatin1String("\r\n") + messages;
        FreeBurn();
        return false;
    };

    burn_write_opts* burnOpts = burn_write_opts_new(Drive(drive_));
    burnOpts_ = burnOpts;
    burn_write_opts_set_perform_opc(burnOpts, 0);
    // Never finalised: the disc stays open for another session. Files and
    // overwritable discs have no sessions to close; they grow instead.
    const int role = burn_drive_get_drive_role(Drive(drive_));
    burn_write_opts_set_multi(burnOpts, role == 1 && !OverwritableProfile(state_.profile) ? 1 : 0);
    burn_write_opts_set_underrun_proof(burnOpts, 1);
    const Previous previous = FindPrevious(burnOpts);
    if (previous.unreadable || (!previous.overwritable && burn_disc_get_status(Drive(drive_)) == BURN_DISC_FULL)) {
        error_ = Str(StringId::MSG_DISC_CLOSED);
        FreeBurn();
        return false;
    }
    if (!previous.present) head_.clear();

    const QByteArray label = NormalisedVolumeLabel(volumeLabel).toLatin1();
    IsoImage* image = nullptr;
    int rc = iso_image_new(label.constData(), &image);
    if (rc < 0) return fail(QStringLiteral("image"), rc);
    image_ = image;
    if (previous.present) {
        // The earlier sessions' tree, so that the new one lists their files too.
        IsoReadOpts* readOpts = nullptr;
        rc = iso_read_opts_new(&readOpts, 0);
        if (rc < 0) return fail(QStringLiteral("previous session"), rc);
        iso_read_opts_set_start_block(readOpts, previous.importBlock);
        auto* source = static_cast<IsoDataSource*>(std::calloc(1, sizeof(IsoDataSource)));
        if (!source) return fail(QStringLiteral("previous session"));
        *source = IsoDataSource{0, 1, SourceOpen, SourceClose, SourceRead, SourceFree, drive_};
        rc = iso_image_import(image, source, readOpts, nullptr);
        iso_read_opts_free(readOpts);
        iso_data_source_unref(source);
        // Writing on regardless would hide the files already on the disc.
        if (rc < 0) return fail(Str(StringId::MSG_DISC_CLOSED) + QLatin1String("\r\n") + QStringLiteral("previous session"), rc);
    }
    iso_image_set_volume_id(image, label.constData());
    // The folder name comes from the user, the file names from a volume: one
    // path component each. A folder of that name from an earlier burn takes
    // the new files beside its own.
    const QByteArray safeFolder = QString(folderName).replace(u'/', u'_').toUtf8();
    IsoDir* root = iso_image_get_root(image);
    IsoNode* existing = nullptr;
    IsoDir* folder = nullptr;
    if (iso_dir_get_node(root, safeFolder.constData(), &existing) == 1 && iso_node_get_type(existing) == LIBISO_DIR) {
        folder = reinterpret_cast<IsoDir*>(existing);
    } else {
        const QByteArray name = FreeName(root, QString::fromUtf8(safeFolder));
        rc = iso_tree_add_new_dir(root, name.constData(), &folder);
        if (rc < 0) return fail(QStringLiteral("folder ") + QString::fromUtf8(name), rc);
    }
    for (const QString& path : files) {
        const QByteArray name = FreeName(folder, QFileInfo(path).fileName());
        rc = iso_tree_add_new_node(image, folder, name.constData(), path.toLocal8Bit().constData(), nullptr);
        if (rc < 0) return fail(QString::fromUtf8(name), rc);
    }

    IsoWriteOpts* opts = nullptr;
    rc = iso_write_opts_new(&opts, 0);
    if (rc < 0) return fail(QStringLiteral("options"), rc);
    writeOpts_ = opts;
    iso_write_opts_set_iso_level(opts, 3);  // files of 4 GiB and more
    iso_write_opts_set_rockridge(opts, 1);
    iso_write_opts_set_joliet(opts, 1);
    iso_write_opts_set_joliet_longer_paths(opts, 1);
    iso_write_opts_set_joliet_long_names(opts, 1);
    iso_write_opts_set_output_charset(opts, "UTF-8");
    if (previous.present) {
        iso_write_opts_set_appendable(opts, 1);
        iso_write_opts_set_ms_block(opts, previous.nextBlock);
        if (previous.overwritable) {
            iso_write_opts_set_overwrite_buf(opts, reinterpret_cast<uint8_t*>(head_.data()));
            burn_write_opts_set_start_byte(burnOpts, off_t(previous.nextBlock) * kBlock);
        }
    }
    // A 32 MB cache between the image and the drive: libisofs's own ring
    // buffer, filled by its writer thread. A libburn fifo on top of it would
    // fetch the image 2 KB at a time and halve the speed.
    iso_write_opts_set_fifo_size(opts, 16384);
    ::burn_source* isoOut = nullptr;
    rc = iso_image_create_burn_source(image, opts, &isoOut);
    if (rc < 0) return fail(QStringLiteral("image"), rc);
    auto* isoSource = reinterpret_cast<BurnSource*>(isoOut);
    isoSource_ = isoSource;
    const off_t imageBytes = isoSource->get_size(isoSource);
    imageBlocks_ = imageBytes / 2048;
    // The refusal before the burn compares file bytes; the image carries its
    // directories too.
    const off_t behind = previous.present && previous.overwritable ? off_t(previous.nextBlock) * kBlock : 0;
    if (burn_disc_available_space(Drive(drive_), burnOpts) - behind < imageBytes) {
        error_ = Str(StringId::MSG_INF_SIZE_DISC);
        FreeBurn();
        return false;
    }

    burn_disc* disc = burn_disc_create();
    burn_session* session = burn_session_create();
    burn_track* track = burn_track_create();
    disc_ = disc;
    session_ = session;
    track_ = track;
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    if (burn_track_set_source(track, isoSource) != BURN_SOURCE_OK) return fail(QStringLiteral("track"));
    burn_session_add_track(session, track, BURN_POS_END);
    burn_disc_add_session(disc, session, BURN_POS_END);

    char reasons[BURN_REASONS_LEN] = {};
    if (burn_write_opts_auto_write_type(burnOpts, disc, reasons, 0) == BURN_WRITE_NONE)
        return fail(QString::fromLocal8Bit(reasons));
    burn_drive_set_speed(Drive(drive_), writeSpeed, writeSpeed);
    burn_disc_write(burnOpts, disc);
    burning_ = true;
    return true;
}

BurnProgress DiscBurner::Progress() {
    BurnProgress progress;
    if (!burning_) return progress;
    burn_progress p{};
    const burn_drive_status status = burn_drive_get_status(Drive(drive_), &p);
    progress.imageBlocks = imageBlocks_;
    progress.writtenBlocks = p.sector;
    if (status != BURN_DRIVE_IDLE) {
        progress.running = true;
        return progress;
    }
    burning_ = false;
    wroteWell_ = burn_drive_wrote_well(Drive(drive_)) == 1;
    if (!wroteWell_) error_ = TakeMessages();
    // A grown image is found only once the head points at its new session.
    if (wroteWell_ && !head_.isEmpty()) wroteWell_ = WriteHead();
    head_.clear();
    TakeMessages();
    FreeBurn();
    progress.writtenBlocks = wroteWell_ ? imageBlocks_ : progress.writtenBlocks;
    return progress;
}

void DiscBurner::Cancel() {
    if (!burning_ || !drive_) return;
    burn_drive_cancel(Drive(drive_));
}

void DiscBurner::WaitForBurn() {
    while (Progress().running) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace vormand
