// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_handle.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "platform/last_error.h"

namespace kolvex {

FileHandle::~FileHandle() { close(); }

// Self-assignment is skipped because close() would otherwise shut the descriptor about to be taken
// over.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        window_start_ = other.window_start_;
        window_length_ = other.window_length_;
        fd_ = other.release();
    }
    return *this;
}

// close() ignores what close(2) reports; Close() is the form that returns it.
void FileHandle::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool FileHandle::Close() {
    if (fd_ < 0) return true;
    // The handle gives up the descriptor before closing it, so it never holds a closed number,
    // even when close fails.
    const int fd = release();
    // After EINTR the descriptor is gone on Linux; retrying could close another.
    if (::close(fd) != 0 && errno != EINTR) return FailWithErrno(errno, "close the target");
    return true;
}

namespace {

// "DISK/pN" names partition N of the disk or image DISK; only a path whose
// DISK part is not a folder can mean it.
bool SplitPartitionPath(const std::string& path, std::string& disk, uint32_t& number) {
    // Accepted forms need a slash that is not first, a 'p', then 1 to 4 digits not starting with
    // '0'. "/dev/sda/p12" gives disk "/dev/sda" and 12, while "img/p0" and "/p1" are refused. Four
    // digits keep number below 10000.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 2 >= path.size() ||
        path[slash + 1] != 'p' || path[slash + 2] == '0' || path.size() - slash - 2 > 4)
        return false;
    number = 0;
    for (size_t i = slash + 2; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return false;
        number = number * 10 + uint32_t(path[i] - '0');
    }
    disk = path.substr(0, slash);
    return true;
}

// "/proc/self/fd/N" or "/dev/fd/N": a descriptor the caller holds. Opening
// that path anew would check the device's permissions again, which is what
// a descriptor handed out by a privileged service (UDisks2) gets around.
int DescriptorOfPath(const std::string& path) {
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        const std::string head(prefix);
        // At most nine digits, so fd stays below 10^9 and fits an int.
        if (path.size() <= head.size() || path.size() > head.size() + 9 || path.compare(0, head.size(), head) != 0)
            continue;
        int fd = 0;
        for (size_t i = head.size(); i < path.size(); ++i) {
            if (path[i] < '0' || path[i] > '9') return -1;
            fd = fd * 10 + (path[i] - '0');
        }
        return fd;
    }
    return -1;
}

}  // namespace

FileHandle FileHandle::OpenVolume(const std::string& utf8_path) {
    // A descriptor open read-only is duplicated; one open for writing is
    // not: the path is then opened anew, read-only, like any other.
    if (const int held = DescriptorOfPath(utf8_path); held >= 0) {
        const int flags = ::fcntl(held, F_GETFL);
        struct stat st {};
        // Only a block device or regular file held read-only is duplicated; anything else falls
        // through to a plain open of the path.
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY && ::fstat(held, &st) == 0 &&
            (S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
            const int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) {
                FailWithErrno(errno, "open the volume");
                return FileHandle();
            }
            return FileHandle(fd);
        }
    }
    int fd = ::open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        std::string disk;
        uint32_t number = 0;
        // Opening "image.img/p1" fails with ENOTDIR because the image is a file, not a folder.
        // Only then is the disk opened and the partition looked up in its table.
        if (error == ENOTDIR && SplitPartitionPath(utf8_path, disk, number)) {
            FileHandle whole = OpenVolume(disk);
            if (whole.valid()) return OpenPartitionOf(whole, number);
        }
        FailWithErrno(error, "open the volume");
        return FileHandle();
    }
    struct stat st {};
    // open(2) succeeds on a directory with O_RDONLY, so a directory is refused here with EISDIR.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        FailWithErrno(EISDIR, "open the volume");
        return FileHandle();
    }
    return FileHandle(fd);
}

FileHandle FileHandle::CreateForWrite(const std::string& utf8_path) {
    // A caller that made the file itself names its descriptor: that very
    // file is written, whatever its name has become meanwhile.
    static constexpr std::string_view kOwnDescriptor = "/proc/self/fd/";
    if (utf8_path.compare(0, kOwnDescriptor.size(), kOwnDescriptor) == 0) {
        const std::string number = utf8_path.substr(kOwnDescriptor.size());
        int given = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), given);
        struct stat st {};
        // fcntl runs only when the whole suffix parsed as a non-negative number; otherwise flags
        // is -1 and the error is EBADF.
        const int flags = error == std::errc() && end == number.data() + number.size() && given >= 0
                                  ? ::fcntl(given, F_GETFL)
                                  : -1;
        // A descriptor open only for reading fails with EINVAL, since nothing could be written
        // through it.
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(given, &st) != 0) {
            FailWithErrno(flags < 0 ? EBADF : EINVAL, "open the target");
            return FileHandle();
        }
        const int fd = ::fcntl(given, F_DUPFD_CLOEXEC, 0);
        // Only a non-empty regular file is truncated; a device or pipe descriptor is written as it
        // is.
        if (fd < 0 || (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
            FailWithErrno(errno, "open the target");
            if (fd >= 0) ::close(fd);
            return FileHandle();
        }
        return FileHandle(fd);
    }
    // Only a new file: nothing that is there (a file, or a link planted to
    // lead elsewhere) is opened, followed or cut.
    int fd = ::open(utf8_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        FailWithErrno(errno, "create the target");
        return FileHandle();
    }
    return FileHandle(fd);
}

FileHandle FileHandle::Duplicate() const {
    if (fd_ < 0) return FileHandle();
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) FailWithErrno(errno, "duplicate a descriptor");
    // When fcntl fails, fd is -1 and the copy is invalid; callers such as Window check valid().
    FileHandle copy(fd);
    copy.window_start_ = window_start_;
    copy.window_length_ = window_length_;
    return copy;
}

FileHandle FileHandle::Window(uint64_t offset, uint64_t length) const {
    FileHandle copy = Duplicate();
    if (!copy.valid()) return copy;
    // Windows nest. For a parent at start 1000 with length 500, Window(400, 300) clamps length to
    // 100 and starts at 1400, measured from the file beneath.
    if (window_length_ != kWhole) {
        offset = std::min(offset, window_length_);
        length = std::min(length, window_length_ - offset);
    }
    copy.window_start_ = window_start_ + offset;
    copy.window_length_ = length;
    return copy;
}

int64_t FileHandle::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    if (fd_ < 0) {
        FailWithErrno(EBADF, "read the volume");
        return -1;
    }
    // Offsets are relative to the window. With a window at 1400 of length 100, ReadAt(90, buf, 50)
    // reads 10 bytes at 1490.
    if (window_length_ != kWhole) {
        // Nothing past the window's end is read, whatever the caller asks.
        if (offset >= window_length_) return 0;
        length = size_t(std::min<uint64_t>(length, window_length_ - offset));
        offset += window_start_;
    }
    // pread takes a signed off_t, so offsets above INT64_MAX read nothing and return 0.
    if (offset > uint64_t(INT64_MAX)) return 0;
    const uint64_t first = offset;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, out + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // After a partial read, an error ends the read without setting the last error, and the
            // bytes already read are returned.
            if (done > 0) break;
            FailWithErrno(errno, "read the volume");
            return -1;
        }
        // A zero return is end of file, so a short count comes back rather than an error.
        if (n == 0) break;
        done += size_t(n);
    }
    // first already includes window_start_, so the recorder notes positions in the file or device
    // itself.
    if (done > 0) ReadRecorder::Note(first, done);
    return int64_t(done);
}

namespace {
// Each thread has its own chain: a new recorder hides the previous one until it is destroyed, so
// recorders must end in reverse order of creation.
thread_local ReadRecorder* t_recorder = nullptr;
}

ReadRecorder::ReadRecorder() : previous_(t_recorder) { t_recorder = this; }
ReadRecorder::~ReadRecorder() { t_recorder = previous_; }

void ReadRecorder::Note(uint64_t offset, uint64_t length) {
    if (t_recorder == nullptr) return;
    auto& reads = t_recorder->reads_;
    // Restores read front to back: most reads extend the last one.
    if (!reads.empty() && reads.back().first + reads.back().second == offset)
        reads.back().second += length;
    else
        reads.emplace_back(offset, length);
}

std::vector<std::pair<uint64_t, uint64_t>> ReadRecorder::Ranges() const {
    std::vector<std::pair<uint64_t, uint64_t>> sorted = reads_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& [offset, length] : sorted) {
        // Ranges that overlap or touch are joined: (0,10), (5,10) and (15,5) become (0,20).
        if (!merged.empty() && offset <= merged.back().first + merged.back().second) {
            const uint64_t end = std::max(merged.back().first + merged.back().second, offset + length);
            merged.back().second = end - merged.back().first;
        } else {
            merged.emplace_back(offset, length);
        }
    }
    return merged;
}

bool FileHandle::WriteAt(uint64_t offset, const void* buffer, size_t length) const {
    if (fd_ < 0) return FailWithErrno(EBADF, "write the target");
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        // Writes take no window into account; offset is always from the start of the file.
        ssize_t n = ::pwrite(fd_, in + done, length - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailWithErrno(errno, "write the target");
        }
        // A write that makes no progress is reported as ENOSPC instead of looping forever.
        if (n == 0) return FailWithErrno(ENOSPC, "write the target");
        done += size_t(n);
    }
    return true;
}

bool FileHandle::QueryGeometry(uint64_t& size_bytes, uint32_t& sector_size) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return FailWithErrno(fd_ < 0 ? EBADF : errno, "measure the volume");
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        int ssz = 0;
        if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0) return FailWithErrno(errno, "measure the volume");
        // A failing or non-positive sector-size query falls back to 512.
        if (::ioctl(fd_, BLKSSZGET, &ssz) != 0 || ssz <= 0) ssz = 512;
        // A window's length replaces the device size, so a partition is measured by its own
        // extent.
        size_bytes = window_length_ != kWhole ? window_length_ : bytes;
        sector_size = uint32_t(ssz);
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        size_bytes = window_length_ != kWhole ? window_length_ : uint64_t(st.st_size);
        sector_size = 512;
        return true;
    }
    return FailWithErrno(EINVAL, "measure the volume");
}

void FileHandle::AdviseSequential() const {
    // Offset 0 with length 0 applies the advice to the whole file.
    if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace kolvex
