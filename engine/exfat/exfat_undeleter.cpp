// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/exfat_undeleter.h"

#include <algorithm>
#include <ctime>
#include <cstring>

#include "claims/claimed_extents.h"
#include "claims/file_state.h"
#include "claims/restore_copy.h"
#include "exif/exif.h"
#include "io/restore_target.h"
#include "platform/limit_notes.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace kolvex {

namespace {

// The high bit of a type byte marks an entry in use. A deleted entry keeps the other seven bits,
// so the masks below find both kinds.
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kFileEntry = 0x05;     // without the in-use bit
constexpr uint8_t kStreamEntry = 0x40;
constexpr uint8_t kNameEntry = 0x41;
constexpr uint8_t kBitmapEntry = 0x81;
constexpr uint16_t kDirectoryAttribute = 0x10;
// Every directory entry is 32 bytes. A file's set is its file entry followed by its secondary
// entries.
constexpr size_t kEntry = 32;

// exFAT keeps local time plus, when bit 7 of the offset byte is set, the
// offset from UTC in 15-minute steps.
FileTime FromExFatTime(uint32_t stamp, uint8_t hundredths, uint8_t utc_offset) {
    FileTime t;
    std::tm tm{};
    // Years count from 1980, and tm_year counts from 1900, hence the 80.
    tm.tm_year = int(stamp >> 25) + 80;
    tm.tm_mon = int(stamp >> 21 & 0x0F) - 1;
    tm.tm_mday = int(stamp >> 16 & 0x1F);
    tm.tm_hour = int(stamp >> 11 & 0x1F);
    tm.tm_min = int(stamp >> 5 & 0x3F);
    // The stamp keeps seconds in 2-second steps. The hundredths byte (0 to 199) adds the odd
    // second and the fraction.
    tm.tm_sec = int(stamp & 0x1F) * 2;
    // A zero stamp or any field out of range leaves known false and the time zero.
    if (stamp == 0 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59 || hundredths > 199)
        return t;
    // timegm reads the fields as UTC. The offset below turns this local clock into real UTC. For
    // example, hundredths 150 adds 1 second here and 500 ms below.
    int64_t seconds = int64_t(timegm(&tm)) + hundredths / 100;
    if (utc_offset & 0x80) {
        // Shifting left by 1 and reading the result as int8 sign-extends the low 7 bits. For
        // example, 0xFC gives 0xF8 = -8, halved to -4 quarters, so an hour is added.
        const int quarters = int8_t(uint8_t(utc_offset << 1)) / 2;  // 7-bit signed
        seconds -= int64_t(quarters) * 15 * 60;
    }
    t.seconds = seconds;
    // The hundredths left over, in nanoseconds: each hundredth is 10 ms.
    t.nanoseconds = uint32_t(hundredths % 100) * 10'000'000u;
    t.known = true;
    return t;
}

// The bytes of a found file, run after run.
class ExFatFileStream final : public Stream {
public:
    // The valid length is clamped to the size, so reads never count bytes past the file as
    // written.
    ExFatFileStream(const ExFatVolume& volume, std::vector<ClusterRun> runs, uint64_t size,
                    uint64_t valid)
        : volume_(volume), runs_(std::move(runs)), size_(size), valid_(std::min(valid, size)) {}

    bool Read(void* buffer, uint32_t count, uint32_t* read) override {
        auto* out = static_cast<uint8_t*>(buffer);
        uint32_t done = 0;
        const uint64_t cluster = volume_.geometry().bytes_per_cluster;
        while (done < count && position_ < size_) {
            const uint32_t want = uint32_t(std::min<uint64_t>(count - done, size_ - position_));
            if (position_ >= valid_) {
                // Past the valid length nothing of the file was written: the
                // rest is missing, not zeros to present as its content.
                SetLastError(KOLVEX_ERROR_FILE_CORRUPT);
                if (read) *read = done;
                return false;
            }
            // skip is the number of clusters from the file's start to position_. Runs are walked
            // until one holds it. With runs {10,3},{50,2}, 4096-byte clusters and position 13000,
            // skip 3 lands at offset 712 of cluster 50.
            uint64_t skip = position_ / cluster;
            size_t r = 0;
            while (r < runs_.size() && skip >= runs_[r].count) skip -= runs_[r++].count;
            // Runs that cover less than the size end the read early. The call still returns true
            // with fewer bytes, and the caller sees a short read.
            if (r == runs_.size()) break;
            const uint64_t in_run = (runs_[r].count - skip) * cluster - position_ % cluster;
            // One read never crosses the end of a run or the valid length.
            const uint32_t n = uint32_t(std::min<uint64_t>(std::min<uint64_t>(want, in_run), valid_ - position_));
            const uint64_t at = volume_.geometry().ClusterOffset(uint32_t(runs_[r].cluster + skip)) +
                                position_ % cluster;
            if (!volume_.ReadAt(at, out + done, n)) {
                // A failed read that set no error of its own still reports a read fault.
                if (GetLastError() == 0) SetLastError(KOLVEX_ERROR_READ_FAULT);
                if (read) *read = done;
                return false;
            }
            done += n;
            position_ += n;
        }
        if (read) *read = done;
        return true;
    }
    // The stream only reads; writes and resizing are refused.
    bool Write(const void*, uint32_t, uint32_t*) override { return false; }
    uint64_t Seek(int64_t offset, int whence) override {
        // whence 0 counts from the start, 1 from the position and 2 from the end. Any other value
        // leaves the position as it is, and a target before 0 becomes 0.
        int64_t base = whence == 1 ? int64_t(position_) : whence == 2 ? int64_t(size_) : 0;
        if (whence < 0 || whence > 2) return position_;
        const int64_t to = base + offset;
        position_ = to < 0 ? 0 : uint64_t(to);
        return position_;
    }
    bool SetSize(int64_t) override { return false; }
    uint64_t GetSize() override { return size_; }

private:
    const ExFatVolume& volume_;
    std::vector<ClusterRun> runs_;
    uint64_t size_;
    uint64_t valid_;
    uint64_t position_ = 0;
};

}  // namespace

// Bytes 2 and 3 are skipped because they hold the checksum itself. Each entry's first byte is
// summed with the in-use bit set, so a deleted set checks as it did when live. The sum rotates
// right by one bit, then adds the byte.
uint16_t ExFatSetChecksum(ByteView set) {
    uint16_t sum = 0;
    for (size_t i = 0; i < set.size(); ++i) {
        if (i == 2 || i == 3) continue;
        uint8_t byte = set.u8(i);
        if (i % kEntry == 0) byte |= kInUse;
        sum = uint16_t((sum & 1 ? 0x8000 : 0) + (sum >> 1) + byte);
    }
    return sum;
}

struct ExFatUndelete::Directory {
    uint32_t first_cluster;
    uint64_t length;  // 0: follow the chain to its end (the root)
    // The stream's flag saying the clusters follow one another with no chain to read.
    bool contiguous;
    // The folder or one above it was deleted, so everything listed inside it counts as gone.
    bool deleted;
    uint32_t folder;  // in folders_
};

ExFatUndelete::~ExFatUndelete() = default;

// While a find runs, the list is reported as empty.
int ExFatUndelete::GetFoundFilesCount() { return IsBusy() ? 0 : int(files_.size()); }

bool ExFatUndelete::OpenHandle(FileHandle handle) {
    // A handle that already has a volume refuses to open a second one.
    if (!AcceptsOpenRequest(handle, volume_ != nullptr)) return false;
    BusyScope busy(*this);
    handle_ = std::move(handle);
    uint64_t bytes = 0;
    uint32_t sector = 512;
    // If the size query fails, its own error is what the caller sees.
    if (!handle_.QueryGeometry(bytes, sector)) return false;
    uint8_t boot[512];
    if (handle_.ReadAt(0, boot, sizeof boot) != int64_t(sizeof boot)) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::optional<ExFatGeometry> geometry =
            ExFatGeometry::FromBootSector(ByteView(boot, sizeof boot), bytes);
    if (!geometry) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    // The volume reads through handle_, which is why the handle is moved in before it.
    volume_ = std::make_unique<ExFatVolume>(&handle_, *geometry, bytes);
    layout_.g = *geometry;
    Walk();
    return true;
}

bool ExFatUndelete::AllocatedAt(uint64_t offset) {
    if (!volume_) return false;
    const ExFatGeometry& g = volume_->geometry();
    if (offset < g.heap_offset || g.bytes_per_cluster == 0) return false;
    // The heap starts at cluster 2. With the heap at 1 MiB and 4096-byte clusters, the offset
    // heap+8192 is cluster 4. Offsets before the heap count as free.
    const uint64_t cluster = 2 + (offset - g.heap_offset) / g.bytes_per_cluster;
    return cluster <= UINT32_MAX && volume_->InUse(uint32_t(cluster));
}

void ExFatUndelete::Walk() {
    std::vector<Directory> pending;
    // The root starts with length 0, so its clusters are followed through the chain.
    pending.push_back({volume_->geometry().root_cluster, 0, false, false, FolderPaths::kRoot});
    // Every cluster of every folder read: folders whose extents overlap (a
    // reused or crafted entry) would otherwise list the same entries again
    // for each folder that starts inside another.
    seen_.assign(size_t(volume_->geometry().cluster_count) + 2, false);
    uint32_t read = 0;
    // Folders are read depth-first from a stack, up to kExFatMaxDirectories of them.
    while (!pending.empty() && read < kExFatMaxDirectories) {
        Directory dir = pending.back();
        pending.pop_back();
        // A folder whose first cluster was already read is dropped and does not count toward the
        // bound.
        if (seen_[dir.first_cluster]) continue;
        ++read;
        ReadDirectory(dir, pending);
    }
    // The limit is noted only when folders were actually left unread.
    if (read == kExFatMaxDirectories && !pending.empty()) NoteLimit(KOLVEX_LIMIT_FOLDER_COUNT);
    seen_.clear();
    seen_.shrink_to_fit();
}

void ExFatUndelete::ReadDirectory(const Directory& dir, std::vector<Directory>& pending) {
    const ExFatGeometry& g = volume_->geometry();
    std::vector<ClusterRun> runs;
    // The byte bound, in whole clusters.
    const uint32_t max_clusters = uint32_t(kExFatMaxDirectoryBytes / g.bytes_per_cluster);
    if (dir.length == 0) {
        // The root follows its chain for at least one cluster, even when one cluster exceeds the
        // byte bound.
        volume_->Chain(dir.first_cluster, std::max<uint32_t>(max_clusters, 1), runs);
    } else if (!volume_->Runs(*this, dir.first_cluster, std::min(dir.length, kExFatMaxDirectoryBytes),
                              dir.contiguous, runs)) {
        return;
    }
    // The folder ends before the first cluster another folder has taken.
    for (size_t r = 0; r < runs.size(); ++r) {
        // Clusters are marked read in order. At the first one already read, that run is cut there
        // and all later runs are dropped. With {10,4} and cluster 12 already read, the run becomes
        // {10,2}; a run cut to nothing is removed.
        uint32_t k = 0;
        while (k < runs[r].count && !seen_[runs[r].cluster + k]) seen_[runs[r].cluster + k++] = true;
        if (k < runs[r].count) {
            runs[r].count = k;
            runs.resize(k > 0 ? r + 1 : r);
            break;
        }
    }
    std::vector<uint8_t> bytes;
    for (const ClusterRun& run : runs) {
        const size_t at = bytes.size();
        const uint64_t n = uint64_t(run.count) * g.bytes_per_cluster;
        bytes.resize(at + size_t(n));
        // On a failed read, the bytes of the earlier runs stay and the rest is left out.
        if (!volume_->ReadAt(g.ClusterOffset(run.cluster), bytes.data() + at, size_t(n))) {
            bytes.resize(at);
            break;
        }
    }
    const ByteView all(bytes.data(), bytes.size());
    const size_t count = bytes.size() / kEntry;
    for (size_t i = 0; i < count;) {
        const ByteView e = all.sub(i * kEntry, kEntry);
        const uint8_t type = e.u8(0);
        if (type == 0x00) break;  // end of the directory
        // Only the root's first bitmap entry sets the volume's allocation bitmap.
        if (type == kBitmapEntry && dir.length == 0 && !volume_->HasBitmap()) {
            volume_->SetBitmap(e.le32(20), e.le64(24));
            ++i;
            continue;
        }
        // Stream, name and other entries outside a set are passed over one by one.
        if ((type & 0x7F) != kFileEntry) {
            ++i;
            continue;
        }
        const bool in_use = type & kInUse;
        const uint8_t secondary = e.u8(1);
        // A stream entry and 1 to 17 name entries.
        if (secondary < 2 || secondary > 18 || i + 1 + secondary > count) {
            ++i;
            continue;
        }
        const ByteView set = all.sub(i * kEntry, (1 + size_t(secondary)) * kEntry);
        const ByteView stream = set.sub(kEntry, kEntry);
        // The stream and name entries must share the file entry's in-use bit, so a live file entry
        // does not join deleted leftovers.
        bool shape = (stream.u8(0) & 0x7F) == kStreamEntry && (stream.u8(0) & kInUse) == (type & kInUse);
        for (size_t k = 2; shape && k <= secondary; ++k) {
            const uint8_t t = set.u8(k * kEntry);
            // Vendor entries may follow the names; the names come first.
            if ((t & 0x7F) != kNameEntry) break;
            shape = (t & kInUse) == (type & kInUse);
        }
        if (!shape) {
            ++i;
            continue;
        }
        // The name's length in characters; each name entry holds 15 of them.
        const uint8_t name_length = stream.u8(3);
        std::u16string name;
        for (size_t k = 2; k <= secondary && name.size() < name_length; ++k) {
            const ByteView n = set.sub(k * kEntry, kEntry);
            if ((n.u8(0) & 0x7F) != kNameEntry) break;
            for (size_t c = 0; c < 15 && name.size() < name_length; ++c)
                name.push_back(char16_t(n.le16(2 + c * 2)));
        }
        // The whole set is passed over even when its name proves incomplete.
        i += 1 + secondary;
        if (name.empty() || name.size() != name_length) continue;
        // NUL characters and path separators become underscores, so a name cannot add path levels.
        for (char16_t& c : name)
            if (c == 0 || c == u'\\' || c == u'/') c = u'_';

        const bool checksum_ok = ExFatSetChecksum(set) == e.le16(2);
        const uint16_t attributes = e.le16(4);
        const uint8_t flags = stream.u8(1);
        const bool contiguous = flags & 0x02;
        const uint32_t first = stream.le32(20);
        const uint64_t length = stream.le64(24);
        // gone covers a deleted entry as well as a live-looking entry inside a deleted folder.
        const bool gone = dir.deleted || !in_use;

        if (attributes & kDirectoryAttribute) {
            const bool descend = gone ? (mode_ & KOLVEX_RECURSE_DELETED_DIRS) != 0
                                      : (mode_ & KOLVEX_RECURSE_LIVE_DIRS) != 0;
            // A live folder is entered only with a matching checksum; a deleted one without.
            // Either way it needs a valid first cluster and a length between 1 and the byte bound.
            if (descend && g.IsCluster(first) && length > 0 && length <= kExFatMaxDirectoryBytes &&
                (checksum_ok || gone))
                pending.push_back({first, length, contiguous, gone, folders_.Enter(dir.folder, name)});
            continue;
        }
        // Live files are not listed.
        if (!gone) continue;

        // The extension is what follows the last dot, or empty when there is no dot.
        const size_t dot = name.rfind(u'.');
        std::string extension =
                dot == std::u16string::npos ? std::string() : Utf16ToUtf8(std::u16string_view(name).substr(dot + 1));
        // The folder's path is kept once, in folders_, for all its files.
        files_.emplace_back(std::string(), std::move(extension), name, std::string(), std::u16string(),
                            uint32_t(length), uint32_t(length >> 32), uint8_t(attributes), first, first, 0);
        // The modification stamp, its hundredths and its UTC offset, from the file entry.
        files_.back().modified = FromExFatTime(e.le32(12), e.u8(21), e.u8(23));
        // extras_ runs parallel to files_, index for index, holding the valid length, contiguity,
        // checksum result and folder.
        extras_.push_back({stream.le64(8), contiguous, checksum_ok, dir.folder});
    }
}

bool ExFatUndelete::FitsTheHeap(const FoundFile& file) const {
    const ExFatGeometry& g = volume_->geometry();
    // The size may not exceed the number of clusters times the cluster size.
    return file.size <= uint64_t(g.cluster_count) * g.bytes_per_cluster;
}

std::unique_ptr<Stream> ExFatUndelete::OpenFile(uint32_t index) {
    const FoundFile& file = files_[index];
    const Extra& extra = extras_[index];
    // A length beyond the whole cluster heap is damage: restoring it would
    // write that many zeros past the valid length.
    if (!FitsTheHeap(file)) return nullptr;
    std::vector<ClusterRun> runs;
    // Only the bytes up to the valid length are mapped to clusters. With nothing stored, no runs
    // are needed, and any read past byte 0 reports the file corrupt.
    const uint64_t stored = std::min(extra.valid_length, file.size);
    if (stored > 0 && !volume_->Runs(*this, file.first_cluster, stored, extra.contiguous, runs)) return nullptr;
    return std::make_unique<ExFatFileStream>(*volume_, std::move(runs), file.size, stored);
}

uint64_t ExFatUndelete::ClustersOnMedium() const {
    const ExFatGeometry& g = volume_->geometry();
    const uint64_t bytes = volume_->volume_bytes();
    // With no heap on the medium, only the two reserved numbers count.
    if (g.bytes_per_cluster == 0 || bytes <= g.heap_offset) return 2;
    // A last cluster the medium holds only in part still counts.
    return 2 + (bytes - g.heap_offset + g.bytes_per_cluster - 1) / g.bytes_per_cluster;
}

uint64_t ExFatUndelete::FirstTaken(uint32_t first, uint64_t count) const {
    return volume_->FirstInUse(first, count);
}

uint8_t ExFatUndelete::ComputeState(uint32_t index) {
    FoundFile& file = files_[index];
    // The state is worked out once per file and then served from the file.
    if (file.state_known) return file.state;
    const Extra& extra = extras_[index];
    const uint64_t stored = std::min(extra.valid_length, file.size);
    std::vector<ClusterRun> runs;
    bool skipped = false;
    // This state stands when the size exceeds the heap, the runs cannot be found, or the stream
    // cannot be opened.
    uint8_t state = KOLVEX_STATE_NOT_RECOVERABLE;
    // A file with nothing stored skips the run lookup and is judged with an empty claim.
    if (FitsTheHeap(file) &&
        (stored == 0 || volume_->Runs(*this, file.first_cluster, stored, extra.contiguous, runs, &skipped))) {
        ClaimedExtents claim = ClaimRuns(*this, runs, stored);
        // Clusters passed over make the order of the rest a guess; a set
        // whose checksum does not match may mix two files; bytes past the
        // valid length were never written.
        claim.doubtful = !extra.checksum_ok || extra.valid_length < file.size;
        claim.guessed = skipped;
        std::unique_ptr<Stream> stream = OpenFile(index);
        if (stream) {
            StreamSource reading(*stream, file.size);
            state = JudgeState(*this, file, claim, reading);
        }
    }
    file.state = state;
    file.state_known = true;
    return state;
}

int ExFatUndelete::GetFileInfo(uint32_t index, FoundFileInfo* info) {
    if (!AcceptsInfoRequest(index, info, files_.size())) return 0;
    FoundFile& file = files_[index];
    const uint32_t request = info->request;
    int result = 0;
    if (request & KOLVEX_INFO_NAMES) {
        file.FillNames(*info);
        // The found file keeps no path of its own, so its folder's shared path is handed out.
        // These pointers stay valid as long as folders_.
        info->path = folders_.utf8(extras_[index].folder).c_str();
        info->path_wide = folders_.wide(extras_[index].folder).c_str();
        result |= KOLVEX_INFO_NAMES;
    }
    if (request & KOLVEX_INFO_EXIF)
        result |= AnswerExif(file, *info, IsExifEligible(file), [&] { return OpenFile(index); });
    if (request & KOLVEX_INFO_STATE) {
        info->state = ComputeState(index);
        result |= KOLVEX_INFO_STATE;
    }
    return result;
}

bool ExFatUndelete::RestoreErasedFile(uint32_t index, const char16_t* target) {
    if (!AcceptsRestoreRequest(index, target, files_.size())) return false;
    std::unique_ptr<Stream> in = OpenFile(index);
    if (!in) {
        // Clusters past the volume's end: nothing true could be written.
        SetLastError(KOLVEX_ERROR_FILE_CORRUPT);
        return false;
    }
    // The state is judged before the target is opened. A file that is not whole is then still
    // copied in full, but the restore fails.
    const bool whole = RestoresWhole(ComputeState(index));
    RestoreTarget out;
    if (!out.Open(Utf16ToUtf8(target))) return false;
    return CopyToTarget(*in, files_[index].size, out, files_[index].modified, whole);
}

}  // namespace kolvex
