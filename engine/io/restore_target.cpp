// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/restore_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/byte_view.h"
#include "platform/last_error.h"

namespace kolvex {

namespace {
// Counts this thread's live DryRun objects. While any exists, Open creates no file and writes only
// move the counters.
thread_local int t_dryRuns = 0;
}

RestoreTarget::DryRun::DryRun() { ++t_dryRuns; }
RestoreTarget::DryRun::~DryRun() { --t_dryRuns; }

// Every counter is reset, so one object can be opened again. A dry run succeeds without touching
// the path.
bool RestoreTarget::Open(const std::string& utf8_path) {
    position_ = size_ = written_end_ = physical_ = 0;
    plain_ = false;
    dry_ = t_dryRuns > 0;
    if (dry_) return true;
    file_ = FileHandle::CreateForWrite(utf8_path);
    return file_.valid();
}

bool RestoreTarget::Read(void*, uint32_t, uint32_t* read) {
    if (read) *read = 0;
    return false;
}

// An unlinked target cancels the restore with error 995. A failed fstat counts as not removed.
bool RestoreTarget::Removed() {
    if (dry_) return false;
    struct stat st {};
    if (::fstat(file_.fd(), &st) == 0 && st.st_nlink == 0) {
        SetLastErrorAt(KOLVEX_ERROR_OPERATION_ABORTED, "write the target, which was removed");
        return true;
    }
    return false;
}

// Writes in pieces of at most kCancelCheckBytes, checking for removal before each one. The
// do-while checks it once even for a count of 0. In plain mode, any gap before position_ is first
// filled with zeros.
bool RestoreTarget::Write(const void* buffer, uint32_t count, uint32_t* written) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    bool ok = true;
    do {
        const uint32_t piece = std::min(count - done, kCancelCheckBytes);
        if (Removed() || (piece != 0 && !dry_ && !((!plain_ || ZerosUpTo(position_)) && file_.WriteAt(position_, in + done, piece)))) {
            ok = false;
            break;
        }
        position_ += piece;
        // physical_ is how far the file really holds bytes; written_end_ is the furthest end
        // written through Write.
        physical_ = std::max(physical_, position_);
        written_end_ = std::max(written_end_, position_);
        done += piece;
    } while (done < count);
    size_ = std::max(size_, position_);
    if (written) *written = done;
    return ok;
}

uint64_t RestoreTarget::Seek(int64_t offset, int whence) {
    int64_t base;
    if (whence == 0) base = 0;
    else if (whence == 1) base = int64_t(position_);
    else if (whence == 2) base = int64_t(size_);
    else return position_;
    int64_t target;
    // checked_add refuses an overflowing sum, which leaves the position unchanged, as a negative
    // target does.
    if (checked_add(base, offset, target) && target >= 0) position_ = uint64_t(target);
    return position_;
}

// When ftruncate is refused, growing is accepted by switching to plain mode, and the size is then
// only noted. Shrinking below bytes already on disk cannot be faked that way, so it fails.
bool RestoreTarget::SetSize(int64_t size) {
    if (size < 0 || uint64_t(size) > uint64_t(std::numeric_limits<off_t>::max()))
        return FailWithErrno(EFBIG, "set the target's size");
    if (!dry_ && ::ftruncate(file_.fd(), off_t(size)) == 0) {
        physical_ = uint64_t(size);
    } else if (!dry_) {
        const int refusal = errno;
        if (uint64_t(size) < physical_) return FailWithErrno(refusal, "set the target's size");
        plain_ = true;
    }
    size_ = uint64_t(size);
    written_end_ = std::min(written_end_, size_);
    return true;
}

// Some file systems (FUSE ones among them) refuse to size a file, and some
// lose bytes written over bytes already written: the size is then only
// noted, and the gaps are written as zeros just before the bytes after them
// and at the close, so every byte is written once.
bool RestoreTarget::ZerosUpTo(uint64_t end) {
    // A 64 KiB static block of zeros, written repeatedly from physical_ up to end.
    static constexpr uint8_t kZeros[64 << 10] = {};
    while (physical_ < end) {
        const size_t piece = size_t(std::min<uint64_t>(end - physical_, sizeof kZeros));
        if (!file_.WriteAt(physical_, kZeros, piece)) return false;
        physical_ += piece;
    }
    return true;
}

// Sets only the modification time; UTIME_OMIT leaves the access time alone. A failure is ignored.
void RestoreTarget::SetModificationTime(const FileTime& time) {
    if (!time.known || !file_.valid()) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(time.seconds);
    times[1].tv_nsec = long(time.nanoseconds);
    (void)::futimens(file_.fd(), times);
}

// In plain mode the tail up to the noted size is written as zeros here. KeptError keeps that
// failure's error from being replaced by the close's.
bool RestoreTarget::Close() {
    if (dry_) return true;
    if (plain_ && !ZerosUpTo(size_)) {
        const KeptError kept;
        file_.Close();
        return false;
    }
    return file_.Close();
}

}  // namespace kolvex
