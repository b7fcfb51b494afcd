// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/imager.h"

#include "core/recovery/file_naming.h"
#include "core/sources/volume_probe.h"
#include "core/support/background_work.h"
#include "core/texts/string_table.h"
#include "core/texts/texts.h"
#include "core/texts/time_texts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vormand {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kProgressEveryMs = 500;
constexpr qint64 kMapSaveEveryMs = 10000;
constexpr size_t kBufferAlignment = 4096;
// Reads around a failure: small enough that trimming has little to do,
// large enough that a healthy stretch beside a bad sector goes fast.
constexpr qint64 kSmallBlock = 64 << 10;

qint64 AlignDown(qint64 value, qint64 unit) { return value - value % unit; }

struct AlignedBuffer {
    explicit AlignedBuffer(size_t size)
        : data(static_cast<char*>(std::aligned_alloc(kBufferAlignment, (size + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment))) {}
    ~AlignedBuffer() { std::free(data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    char* data;
};

// A new map written beside the old one and renamed over it, so that the
// image is never without a whole map. 0 or the system's error; nothing is
// left behind on failure.
int WriteMapFile(const QString& mapPath, const QByteArray& text) {
    const QByteArray fresh = QFile::encodeName(mapPath + u".new"_s);
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    int error = 0;
    qsizetype done = 0;
    while (done < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : ENOSPC;
        else done += n;
    }
    if (error == 0 && ::fdatasync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(fresh.constData(), QFile::encodeName(mapPath).constData()) != 0) error = errno;
    if (error != 0) ::unlink(fresh.constData());
    return error;
}

// One copy run: the source, the image, the map, and the passes over them.
class Copy {
public:
    Copy(int source, int image, qint64 sector, RescueMap& map, const ImagingOptions& options, const QString& mapPath,
         std::atomic<bool>& cancelled, const std::function<void(const ImagingProgress&)>& progress)
        : source_(source), image_(image), sector_(sector), map_(map), options_(options), mapPath_(mapPath),
          cancelled_(cancelled), progress_(progress), buffer_(size_t(std::max(options.copyBlock, sector))) {
        clock_.start();
        startRescued_ = map_.Bytes(RescueStatus::Finished);
    }

    // False when stopped or the image could not be written.
    bool Run() {
        if (!CopyPass(true) || !CopyPass(false)) return false;
        phase_ = ImagingPhase::Trimming;
        if (!Trim()) return false;
        phase_ = ImagingPhase::Scraping;
        if (!Scrape()) return false;
        phase_ = ImagingPhase::Retrying;
        for (int pass = 0; pass < options_.retries; ++pass)
            if (!Retry()) return false;
        phase_ = ImagingPhase::Done;
        map_.currentStatus = '+';
        Report(true);
        return true;
    }

    bool writeFailed = false;
    int writeError = 0;

    ImagingProgress Progress() const {
        ImagingProgress p;
        p.phase = phase_;
        p.size = map_.Size();
        p.rescued = map_.Bytes(RescueStatus::Finished);
        p.bad = map_.Bytes(RescueStatus::BadSector) + map_.Bytes(RescueStatus::NonTrimmed) +
                map_.Bytes(RescueStatus::NonScraped);
        p.errorAreas = map_.ErrorAreas();
        const double seconds = double(clock_.elapsed()) / 1000.0;
        if (seconds > 0.2) p.bytesPerSecond = double(p.rescued - startRescued_) / seconds;
        const qint64 left = map_.Bytes(RescueStatus::NonTried) + map_.Bytes(RescueStatus::NonTrimmed) +
                            map_.Bytes(RescueStatus::NonScraped);
        if (phase_ == ImagingPhase::Done || left == 0)
            p.remainingMs = 0;
        else if (p.bytesPerSecond > 0)
            p.remainingMs = qint64(double(left) / p.bytesPerSecond * 1000.0);
        return p;
    }

    // Writes the map beside the image. The image's bytes reach the disk
    // first: the map never claims more than the image holds. On a full
    // target the image's last copied bytes give way to the map (they are
    // read again on the next run): a map that says less is whole, a copy
    // without one starts over.
    bool SaveMap() {
        ::fdatasync(image_);
        const QByteArray text = map_.Text(options_.createdBy, options_.commandLine);
        mapError = WriteMapFile(mapPath_, text);
        if ((mapError == ENOSPC || mapError == EDQUOT) && GiveRoomForMap(text.size()))
            mapError = WriteMapFile(mapPath_, map_.Text(options_.createdBy, options_.commandLine));
        lastSave_ = clock_.elapsed();
        return mapError == 0;
    }

    int mapError = 0;

private:
    // Punches the last copied bytes out of the image and marks them unread
    // again, enough for a map of mapSize bytes.
    bool GiveRoomForMap(qint64 mapSize) {
        constexpr qint64 kUnit = 64 << 10;
        qint64 wanted = (mapSize + 2 * kUnit - 1) / kUnit * kUnit;
        std::vector<RescueBlock> finished = map_.Blocks(RescueStatus::Finished);
        bool freed = false;
        for (auto it = finished.rbegin(); it != finished.rend() && wanted > 0; ++it) {
            const qint64 end = it->pos + it->size;
            const qint64 begin = std::max(it->pos, AlignDown(end - wanted, kUnit));
            if (::fallocate(image_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(begin), off_t(end - begin)) != 0)
                break;
            map_.Set(begin, end - begin, RescueStatus::NonTried);
            map_.currentPos = std::min(map_.currentPos, begin);
            wanted -= end - begin;
            freed = true;
        }
        if (freed) ::fdatasync(image_);
        return freed;
    }

    // Reads [pos, pos + length): the bytes read before the first failure,
    // whole sectors only; failed tells whether one came.
    qint64 Read(qint64 pos, qint64 length, bool& failed) {
        failed = false;
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pread(source_, buffer_.data + done, size_t(length - done), off_t(pos + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;  // an error, or the source ended sooner than it said
                return AlignDown(done, sector_);
            }
            done += n;
        }
        return done;
    }

    // The bytes stored; fewer than length when the image could not take more.
    qint64 Write(qint64 pos, qint64 length) {
        qint64 done = 0;
        while (done < length) {
            const ssize_t n = ::pwrite(image_, buffer_.data + done, size_t(length - done), off_t(pos + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeFailed = true;
                writeError = n < 0 ? errno : ENOSPC;
                break;
            }
            done += n;
        }
        return done;
    }

    // Reads and stores one span; marks what was read Finished. False when
    // the image cannot be written or the copy is to stop.
    bool Take(qint64 pos, qint64 length, bool& failed) {
        const qint64 got = Read(pos, length, failed);
        if (got > 0) {
            // What a full target still took counts: the next run starts after it.
            const qint64 stored = Write(pos, got);
            if (stored < got) {
                if (AlignDown(stored, sector_) > 0) map_.Set(pos, AlignDown(stored, sector_), RescueStatus::Finished);
                map_.currentPos = pos + AlignDown(stored, sector_);
                return false;
            }
            map_.Set(pos, got, RescueStatus::Finished);
        }
        map_.currentPos = pos + got;
        // A read cut short by the stop (a signal ends a slow read early) is
        // no read error: the area stays as it was.
        return !(failed && StopRequested());
    }

    bool StopRequested() {
        if (options_.stopRequested && options_.stopRequested()) cancelled_.store(true);
        return cancelled_.load();
    }

    bool Tick() {
        Report(false);
        return !StopRequested() && !writeFailed;
    }

    void Report(bool force) {
        const qint64 now = clock_.elapsed();
        if (!force && now - lastReport_ < kProgressEveryMs) return;
        lastReport_ = now;
        if (now - lastSave_ >= kMapSaveEveryMs) SaveMap();
        if (progress_) progress_(Progress());
    }

    // Good areas in large reads. A large read fails as a whole when any
    // sector in it fails, so a failed one is read again in small blocks at
    // once: only the small block around the error is left for trimming.
    // The first pass leaps over the area after a failure (a dying card fails
    // in clusters, and each failed read can take seconds), leaving it for the
    // second pass.
    bool CopyPass(bool leap) {
        map_.currentStatus = '?';
        map_.currentPass = leap ? 1 : 2;
        const qint64 block = std::max(AlignDown(options_.copyBlock, sector_), sector_);
        const qint64 small = std::max(AlignDown(std::min<qint64>(kSmallBlock, block), sector_), sector_);
        for (const RescueBlock& area : map_.Blocks(RescueStatus::NonTried)) {
            qint64 pos = area.pos;
            const qint64 end = area.pos + area.size;
            qint64 leapSize = 0;
            while (pos < end) {
                if (!Tick()) return false;
                const qint64 chunkEnd = std::min(end, AlignDown(pos, block) + block);
                bool failed = false;
                if (!Take(pos, chunkEnd - pos, failed)) return false;
                if (!failed) {
                    pos = chunkEnd;
                    leapSize = 0;
                    continue;
                }
                // The failed rest of the chunk, block by small block, up to
                // the first small block that fails too.
                qint64 at = map_.currentPos;
                bool subFailed = false;
                while (at < chunkEnd && !subFailed) {
                    if (!Tick()) return false;
                    const qint64 subEnd = std::min(chunkEnd, AlignDown(at, small) + small);
                    if (!Take(at, subEnd - at, subFailed)) return false;
                    if (subFailed) map_.Set(map_.currentPos, subEnd - map_.currentPos, RescueStatus::NonTrimmed);
                    at = subEnd;
                }
                pos = at;
                if (leap && subFailed) {
                    leapSize = leapSize == 0 ? small : std::min(leapSize * 2, std::max<qint64>(block, map_.Size() / 100));
                    pos = std::min(end, pos + leapSize);
                }
            }
        }
        return true;
    }

    // One sector: Finished or BadSector.
    bool Sector(qint64 pos, bool& failed) {
        if (!Take(pos, std::min(sector_, map_.Size() - pos), failed)) return false;
        if (failed) map_.Set(pos, sector_, RescueStatus::BadSector);
        return true;
    }

    // The edges of each failed area, sector by sector from both ends, up to
    // the first bad sector on each side.
    bool Trim() {
        map_.currentStatus = '*';
        for (const RescueBlock& area : map_.Blocks(RescueStatus::NonTrimmed)) {
            qint64 begin = area.pos;
            qint64 end = area.pos + area.size;
            bool failed = false;
            while (begin < end && !failed) {
                if (!Tick() || !Sector(begin, failed)) return false;
                begin += sector_;
            }
            failed = false;
            while (end > begin && !failed) {
                if (!Tick() || !Sector(end - sector_, failed)) return false;
                end -= sector_;
            }
            if (begin < end) map_.Set(begin, end - begin, RescueStatus::NonScraped);
        }
        return true;
    }

    // The middles left by trimming, every sector.
    bool Scrape() {
        map_.currentStatus = '/';
        for (const RescueBlock& area : map_.Blocks(RescueStatus::NonScraped)) {
            for (qint64 pos = area.pos; pos < area.pos + area.size; pos += sector_) {
                bool failed = false;
                if (!Tick() || !Sector(pos, failed)) return false;
            }
        }
        return true;
    }

    bool Retry() {
        map_.currentStatus = '-';
        ++map_.currentPass;
        for (const RescueBlock& area : map_.Blocks(RescueStatus::BadSector)) {
            for (qint64 pos = area.pos; pos < area.pos + area.size; pos += sector_) {
                bool failed = false;
                if (!Tick() || !Sector(pos, failed)) return false;
            }
        }
        return true;
    }

    int source_;
    int image_;
    qint64 sector_;
    RescueMap& map_;
    const ImagingOptions& options_;
    QString mapPath_;
    std::atomic<bool>& cancelled_;
    const std::function<void(const ImagingProgress&)>& progress_;
    AlignedBuffer buffer_;
    QElapsedTimer clock_;
    qint64 lastReport_ = -kProgressEveryMs;
    qint64 lastSave_ = 0;
    qint64 startRescued_ = 0;
    ImagingPhase phase_ = ImagingPhase::Copying;
};

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

int ImagingProgress::Percent() const {
    if (size <= 0) return 100;
    const qint64 settled = rescued + (phase == ImagingPhase::Done ? bad : 0);
    return int(std::clamp<qint64>(settled * 100 / size, 0, 100));
}

QString MapPathFor(const QString& imagePath) { return imagePath + u".map"_s; }

GateVerdict ImageTargetVerdict(const QString& image, const QString& source) {
    const QString imageCanonical = QFileInfo(image).canonicalFilePath();
    if (!imageCanonical.isEmpty() && imageCanonical == QFileInfo(source).canonicalFilePath()) return GateVerdict::Refuse;
    return WriteGate(source).Check(WriteKind::ImageFile, image);
}

QString ImageFileName(const QString& label, const QString& device, const QDate& date) {
    QString base = SafeFileName(label.trimmed().isEmpty() ? QFileInfo(device).fileName() : label.trimmed());
    if (base.isEmpty()) base = u"card"_s;
    return base + u'-' + date.toString(u"yyyy-MM-dd"_s) + u".img"_s;
}

ImagingResult Imager::Run(const QString& source, const QString& image, const ImagingOptions& options,
                          const std::function<void(const ImagingProgress&)>& progress) {
    cancelled_.store(false);
    ImagingResult result;
    auto fail = [&](ImagingEnd end, int error = 0) {
        result.end = end;
        result.systemError = error;
        return result;
    };

    // Only a device or an image file: a FIFO would block the open for ever,
    // a character device never ends. Asked before opening, and the open
    // itself never waits should the path change in between.
    struct stat st {};
    if (::stat(QFile::encodeName(source).constData(), &st) == 0 && !IsVolumeFileType(st.st_mode))
        return fail(ImagingEnd::NotAVolume);

    // The source, read-only; a device this user may not read through UDisks2.
    Descriptor in;
    in.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in.fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return fail(ImagingEnd::SourceNotFound, error);
        if (error != EACCES && error != EPERM) return fail(ImagingEnd::SourceUnreadable, error);
        const QString device = BlockDeviceOfSource(source);
        if (!options.useUDisks || device != source) return fail(ImagingEnd::SourceDenied, error);
        UDisksOpenResult opened = UDisksClient().OpenForBackup(device);
        if (opened.error == UDisksError::NotAuthorized) {
            result.detail = opened.detail;
            return fail(ImagingEnd::UDisksRefused);
        }
        if (opened.error != UDisksError::None) return fail(ImagingEnd::SourceDenied, error);
        in.fd = ::fcntl(opened.descriptor.fd(), F_DUPFD_CLOEXEC, 0);
        if (in.fd < 0) return fail(ImagingEnd::SourceUnreadable, errno);
    }
    if (::fstat(in.fd, &st) != 0) return fail(ImagingEnd::SourceUnreadable, errno);
    if (!IsVolumeFileType(st.st_mode)) return fail(ImagingEnd::NotAVolume);
    if (const int flags = ::fcntl(in.fd, F_GETFL); flags >= 0) ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
    qint64 size = 0;
    qint64 sector = 512;
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        int logical = 0;
        if (::ioctl(in.fd, BLKGETSIZE64, &bytes) != 0) return fail(ImagingEnd::SourceUnreadable, errno);
        if (::ioctl(in.fd, BLKSSZGET, &logical) == 0 && logical >= 512) sector = logical;
        size = qint64(bytes);
        // Straight from the device: a failing read is not multiplied by the
        // kernel's read-ahead, and the page cache is not filled with a card.
        const int flags = ::fcntl(in.fd, F_GETFL);
        if (flags >= 0) ::fcntl(in.fd, F_SETFL, flags | O_DIRECT);
    } else {
        size = st.st_size;
        ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    if (size <= 0) return fail(ImagingEnd::SourceUnreadable, EINVAL);

    // The image: resumed with its map, created only where the gate allows,
    // and never over a file without one.
    const GateVerdict verdict = ImageTargetVerdict(image, source);
    if (verdict == GateVerdict::Refuse) return fail(ImagingEnd::TargetOnSource);
    if (verdict == GateVerdict::Ask && !options.targetConfirmed) return fail(ImagingEnd::TargetMaybeOnSource);
    const QString mapPath = MapPathFor(image);
    const QByteArray imageName = QFile::encodeName(image);
    RescueMap map(size);
    Descriptor out;
    if (QFileInfo::exists(mapPath)) {
        QFile file(mapPath);
        if (!file.open(QIODevice::ReadOnly)) return fail(ImagingEnd::MapUnreadable, EACCES);
        std::optional<RescueMap> read = RescueMap::Parse(file.readAll(), size, &result.detail);
        if (!read) return fail(ImagingEnd::MapUnreadable);
        map = std::move(*read);
        out.fd = ::open(imageName.constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        // A map written just before its image was created: nothing of it was
        // copied yet, so the image is simply made now.
        if (out.fd < 0 && errno == ENOENT && map.Bytes(RescueStatus::Finished) == 0)
            out.fd = ::open(imageName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (out.fd < 0) {
            result.detail = u"the image the map belongs to is missing"_s;
            return fail(ImagingEnd::MapUnreadable, errno);
        }
        result.resumed = true;
    } else {
        // The map comes first: from here on, whatever stops the copy, the
        // same command goes on with it.
        if (QFileInfo::exists(image) || QFileInfo(image).isSymLink()) return fail(ImagingEnd::ImageExists, EEXIST);
        if (const int error = WriteMapFile(mapPath, map.Text(options.createdBy, options.commandLine)); error != 0)
            return fail(ImagingEnd::CannotCreateImage, error);
        out.fd = ::open(imageName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (out.fd < 0) {
            const int error = errno;
            ::unlink(QFile::encodeName(mapPath).constData());
            return fail(error == EEXIST ? ImagingEnd::ImageExists : ImagingEnd::CannotCreateImage, error);
        }
    }
    // Sectors never read stay zeros: the image has the source's size from
    // the start (sparse where nothing was written).
    struct stat imageStat {};
    if (::fstat(out.fd, &imageStat) == 0 && imageStat.st_size < size && ::ftruncate(out.fd, size) != 0)
        return fail(ImagingEnd::WriteFailed, errno);

    Copy copy(in.fd, out.fd, sector, map, options, mapPath, cancelled_, progress);
    const bool done = copy.Run();
    const bool mapSaved = copy.SaveMap();
    result.progress = copy.Progress();
    if (copy.writeFailed) return fail(ImagingEnd::WriteFailed, copy.writeError);
    if (!mapSaved) return fail(ImagingEnd::WriteFailed, copy.mapError);
    if (::fsync(out.fd) != 0) return fail(ImagingEnd::WriteFailed, errno);
    result.end = done ? ImagingEnd::Finished : ImagingEnd::Interrupted;
    return result;
}

struct ImagingSession::Worker {
    explicit Worker(QObject* owner) : work(owner) {}
    BackgroundWork work;
};

ImagingSession::ImagingSession(QObject* parent) : QObject(parent), worker_(std::make_unique<Worker>(this)) {
    qRegisterMetaType<ImagingProgress>();
    qRegisterMetaType<ImagingResult>();
}

// The worker's destructor stops the copy at its next read and waits.
ImagingSession::~ImagingSession() = default;

void ImagingSession::Start(const QString& source, const QString& image, const ImagingOptions& options) {
    if (Running()) return;
    worker_->work.Post(
        [this, source, image, options](const JobContext& job) {
            ImagingOptions stoppable = options;
            // A stop asked for before the copy began counts as well.
            stoppable.stopRequested = [&job, asked = options.stopRequested] {
                return job.Cancelled() || (asked && asked());
            };
            return Imager().Run(source, image, stoppable, [this, &job](const ImagingProgress& p) {
                job.Deliver([this, p] { emit progress(p); });
            });
        },
        [this](const ImagingResult& result) { emit finished(result); });
}

void ImagingSession::Cancel() { worker_->work.Cancel(); }

bool ImagingSession::Running() const { return worker_->work.Busy(); }

QString ImagingProgressText(const ImagingProgress& p) {
    const QStringList counts = {SizeToText(p.rescued), SizeToText(p.size), SizeToText(p.bad), QString::number(p.errorAreas)};
    if (p.bytesPerSecond <= 0 || p.remainingMs < 0) return FormatText(Str(StringId::CAPTION_IMAGE_PROGRESS_START), counts);
    return FormatText(Str(StringId::CAPTION_IMAGE_PROGRESS),
                      counts + QStringList{SizeToText(static_cast<qint64>(p.bytesPerSecond)), MsToClockText(p.remainingMs)});
}

QString ImagingStoppedText(const QString& image) {
    return FormatText(Str(StringId::MSG_IMAGE_STOPPED), {image, MapPathFor(image)});
}

QString ImagingFailureText(const ImagingResult& result, const QString& source, const QString& image) {
    switch (result.end) {
    case ImagingEnd::TargetOnSource:
    case ImagingEnd::TargetMaybeOnSource: return FormatText(Str(StringId::MSG_IMAGE_ON_SOURCE), {image, source});
    case ImagingEnd::UDisksRefused: return FormatText(Str(StringId::MSG_UDISKS_REFUSED), {source, result.detail});
    case ImagingEnd::SourceDenied: return FormatText(Str(StringId::MSG_NO_DEVICE_ACCESS), {source});
    case ImagingEnd::NotAVolume: return FormatText(Str(StringId::MSG_NOT_A_DISK), {source});
    case ImagingEnd::MapUnreadable: return FormatText(Str(StringId::MSG_IMAGE_FAILED), {image, result.detail});
    default:
        return FormatText(Str(StringId::MSG_IMAGE_FAILED),
                          {image, QString::fromLocal8Bit(std::strerror(result.systemError))});
    }
}

}  // namespace vormand
