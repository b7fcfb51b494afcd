/*
 * Burns a folder of recovered files to an optical disc or an image file with libburn and libisofs,
 * and turns drive speeds into menu lines and back. A DiscBurner lists addresses with ScanDevices,
 * grabs one with SelectDevice to read its disc state and speed list, builds an ISO image and
 * starts an asynchronous write with StartBurn, then has Progress polled until the drive goes idle,
 * which also frees the burn objects. The drive and every library object are held as void pointers
 * and cast back per call; FreeBurn frees whichever of the burn objects are set. While burning_ is
 * set, device selection and Forget do nothing, and the destructor cancels and waits before
 * freeing. Library messages are only queued, and TakeMessages gathers them into error_.
 */
#include "core/disc_burner.h"

#include <libburn/libburn.h>
#include <libisofs/libisofs.h>

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

// libburn declares itself inside namespace burn for C++; libisofs names the
// same C struct burn_source in the global namespace.
using namespace burn;
using BurnSource = burn::burn_source;

namespace vormand {

namespace {

burn_drive* Drive(void* p) { return static_cast<burn_drive*>(p); }

// Both libraries are set up once per process, however many DiscBurner objects are made.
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

}  // namespace

// Profiles in the two ranges are DVD or Blu-ray; any other value is treated as CD.
DiscClass DiscClassForProfile(int profile) {
    if (profile >= 0x10 && profile <= 0x2b) return DiscClass::Dvd;
    if (profile >= 0x40 && profile <= 0x43) return DiscClass::BluRay;
    return DiscClass::Cd;
}

// The size of one "x" step in the unit burn_drive_get_write_speed reports; SpeedLines divides by
// it and SpeedForLine multiplies by it.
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
    // Counts down in whole steps from the drive's maximum: a DVD maximum of 11080 gives n =
    // lround(8.0) = 8 down to 1.
    for (long n = std::lround(maxWriteSpeed / unit); n >= 1; --n) {
        // Each step passes through applied so the line shows the speed the drive would use; steps
        // that land on the same speed give equal lines and only the first is kept.
        const int g = applied(static_cast<int>(std::lround(static_cast<double>(n) * unit)));
        // A line reads like "8x (11080 caption)", with the number in the locale's digit grouping.
        const QString line = QString::number(std::lround(g / unit)) + QLatin1String("x (") + locale.toString(g) +
                             QLatin1Char(' ') + caption + QLatin1Char(')');
        if (!lines.contains(line)) lines << line;
    }
    return lines;
}

int SpeedForLine(const QString& line, DiscClass discClass) {
    // Only the number before the first 'x' is read; text without an 'x' is parsed whole, and text
    // that does not parse gives 0.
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

// Uppercases, turns every character outside A to Z, 0 to 9 and '_' into '_', then keeps 32:
// "restore 5" becomes "RESTORE_5".
QString NormalisedVolumeLabel(const QString& label) {
    QString out;
    for (QChar c : label.toUpper()) out += IsDChar(c) ? c : u'_';
    return out.left(32);
}

// The order sets which refusal shows first: no burner, no writable disc, too little space, then no
// files.
std::optional<StringId> BurnRefusal(const DiscState& state, qint64 folderBytes, qint64 folderFiles) {
    if (!state.burner) return StringId::MSG_INF_BURN_DEVICE;
    if (!state.writable) return StringId::MSG_INF_WRITE_DEVICE;
    if (state.discSize < folderBytes) return StringId::MSG_INF_SIZE_DISC;
    if (folderFiles == 0) return StringId::MSG_INF_SELECT_FILES;
    return std::nullopt;
}

DiscBurner::DiscBurner() { GlobalInit(); }

DiscBurner::~DiscBurner() {
    // The write runs on libburn's own thread using objects FreeBurn deletes, so it is cancelled
    // and waited for first.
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
    // Called until the queue yields nothing; the texts are joined with CRLF.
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
        // Drives without an address are skipped, so addresses_ and lines stay aligned index for
        // index.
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
    // Extra addresses follow the drives in the same index space that SelectDevice and Address use.
    for (const QString& extra : extraAddresses) {
        addresses_.push_back(extra);
        lines << extra + QLatin1String(": ") + QStringLiteral("Image file");
    }
    // Discards what the scan queued so it does not turn up in a later error text.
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
    // driveInfo_ holds the array from burn_drive_scan_and_grab and is freed after the drive is
    // released.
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
    // Roles 2, 3 and 5 always count as burners, role 1 only with a write capability or a positive
    // write speed, and any other role never, including the read-only role 4 allowed in GlobalInit.
    state_.burner = role == 2 || role == 3 || role == 5 ||
                    (role == 1 && (info->write_cdr || info->write_cdrw || info->write_dvdr || info->write_dvdram ||
                                   burn_drive_get_write_speed(Drive(drive_)) > 0));
    const burn_disc_status status = burn_disc_get_status(Drive(drive_));
    // Only a blank or appendable disc can take the new session.
    state_.writable = status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE;
    char profileName[80] = {};
    burn_disc_get_profile(Drive(drive_), &state_.profile, profileName);
    state_.discClass = DiscClassForProfile(state_.profile);
    state_.maxWriteSpeed = burn_drive_get_write_speed(Drive(drive_));
    burn_speed_descriptor* list = nullptr;
    if (burn_drive_get_speedlist(Drive(drive_), &list) > 0) {
        for (burn_speed_descriptor* d = list; d; d = d->next)
            if (d->write_speed > 0) speeds_.push_back(d->write_speed);
        burn_drive_free_speedlist(&list);
    }
    if (state_.burner && state_.writable) state_.discSize = burn_disc_available_space(Drive(drive_), nullptr);
    // discSize stays 0 unless the drive both burns and holds a writable disc.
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
    // Without a speed list the request stands; with {4155, 8310, 11080}, 9000 gives 8310 and 1000
    // gives the slowest, 4155.
    if (speeds_.empty()) return requested;
    return best > 0 ? best : slowest;
}

// Each pointer is checked before freeing and all are reset, so a second call frees nothing twice.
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

bool DiscBurner::StartBurn(const QStringList& files, const QString& folderName, const QString& volumeLabel,
                           int writeSpeed) {
    error_.clear();
    wroteWell_ = false;
    if (burning_ || !drive_) {
        error_ = QStringLiteral("no device");
        return false;
    }
    FreeBurn();
    // Every failure after FreeBurn goes through here: it appends the libisofs text for a negative
    // code and any queued messages, frees what was built, and returns false for the caller to
    // return.
    const auto fail = [this](const QString& what, int code = 0) {
        error_ = what;
        if (code < 0) error_ += QLatin1String(": ") + QString::fromLocal8Bit(iso_error_to_msg(code));
        const QString messages = TakeMessages();
        if (!messages.isEmpty()) error_ += QLatin1String("\r\n") + messages;
        FreeBurn();
        return false;
    };

    // The normalised label is plain ASCII, so toLatin1 loses nothing.
    const QByteArray label = NormalisedVolumeLabel(volumeLabel).toLatin1();
    IsoImage* image = nullptr;
    int rc = iso_image_new(label.constData(), &image);
    if (rc < 0) return fail(QStringLiteral("image"), rc);
    image_ = image;
    iso_image_set_volume_id(image, label.constData());
    IsoDir* folder = nullptr;
    // The folder name comes from the user, the file names from a volume: one
    // path component each.
    const QString safeFolder = QString(folderName).replace(u'/', u'_');
    rc = iso_tree_add_new_dir(iso_image_get_root(image), safeFolder.toUtf8().constData(), &folder);
    if (rc < 0) return fail(QStringLiteral("folder ") + safeFolder, rc);
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        // Only the last path component names the node; the source is opened by its local 8-bit
        // path.
        rc = iso_tree_add_new_node(image, folder, name.toUtf8().constData(), path.toLocal8Bit().constData(), nullptr);
        if (rc < 0) return fail(name, rc);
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
    // A 32 MB cache between the image and the drive: libisofs's own ring
    // buffer, filled by its writer thread. A libburn fifo on top of it would
    // fetch the image 2 KB at a time and halve the speed.
    iso_write_opts_set_fifo_size(opts, 16384);
    ::burn_source* isoOut = nullptr;
    rc = iso_image_create_burn_source(image, opts, &isoOut);
    if (rc < 0) return fail(QStringLiteral("image"), rc);
    auto* isoSource = reinterpret_cast<BurnSource*>(isoOut);
    isoSource_ = isoSource;
    // The size is known before writing; imageBlocks_ counts 2048-byte blocks for progress.
    const off_t imageBytes = isoSource->get_size(isoSource);
    imageBlocks_ = imageBytes / 2048;
    // The refusal before the burn compares file bytes; the image carries its
    // directories too.
    if (burn_disc_available_space(Drive(drive_), nullptr) < imageBytes) {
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

    burn_write_opts* burnOpts = burn_write_opts_new(Drive(drive_));
    burnOpts_ = burnOpts;
    burn_write_opts_set_perform_opc(burnOpts, 0);
    // Never finalised: the disc stays open for another session. Files and
    // overwritable discs (DVD+RW, DVD-RAM, BD-RE) have no sessions to close.
    const int role = burn_drive_get_drive_role(Drive(drive_));
    const bool overwritable = state_.profile == 0x12 || state_.profile == 0x13 || state_.profile == 0x1a ||
                              state_.profile == 0x43;
    // Multi-session only on a real drive (role 1) with a disc that is not overwritable.
    burn_write_opts_set_multi(burnOpts, role == 1 && !overwritable ? 1 : 0);
    burn_write_opts_set_underrun_proof(burnOpts, 1);
    char reasons[BURN_REASONS_LEN] = {};
    // libburn picks the write type for this disc; when none fits, its reasons become the error.
    if (burn_write_opts_auto_write_type(burnOpts, disc, reasons, 0) == BURN_WRITE_NONE)
        return fail(QString::fromLocal8Bit(reasons));
    burn_drive_set_speed(Drive(drive_), writeSpeed, writeSpeed);
    // Returns at once; the write runs on libburn's thread and Progress polls it.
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
    // p.sector is the count of blocks written so far.
    progress.writtenBlocks = p.sector;
    if (status != BURN_DRIVE_IDLE) {
        progress.running = true;
        return progress;
    }
    // The first idle poll after a burn settles it: it records the outcome and frees the objects,
    // and later calls return an empty progress.
    burning_ = false;
    wroteWell_ = burn_drive_wrote_well(Drive(drive_)) == 1;
    if (!wroteWell_) error_ = TakeMessages();
    // On success the messages are drained here so they do not reach a later error.
    TakeMessages();
    FreeBurn();
    // A successful write reports every block as written.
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
