// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/fat_undeleter.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "exif/exif.h"
#include "fat/dir_entry.h"
#include "claims/file_state.h"
#include "claims/restore_copy.h"
#include "io/fragment_reader.h"
#include "io/restore_target.h"
#include "platform/last_error.h"
#include "platform/limit_notes.h"
#include "recognisers/file_type_table.h"

namespace kolvex {

namespace {

// Parts of one long name at most (255 characters, 13 a part).
constexpr size_t kMaxLongNameParts = 20;

// Opens a FAT volume, either a whole device or one embedded at a found record's first cluster, and
// lists its deleted files. InitVolume reads the boot sector into geometry_, builds the reader, the
// page-wise mark bitmap and the on-demand FAT table; ListDeleted then walks the directory tree
// with an explicit stack of DirFrame values, one cluster of the top frame per ContinueDirectory
// call. Long-name fragments collect in lfn_ until the next short entry uses or clears them, while
// folder_ and the reader position are shared walk state that frames save and restore. Records
// resolve their first cluster lazily and are later described, refreshed or restored through a
// FragmentReader.
std::string TrimTrailingSpaces(const uint8_t* bytes, size_t n) {
    while (n > 0 && bytes[n - 1] == ' ') --n;
    // Only trailing spaces go: "README  " with n 8 gives "README", and an all-space field gives an
    // empty string.
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// The 8.3 bytes are stored upper case; the case flags say which part was
// written lower case. Only ASCII letters have a case there.
std::string ApplyLowerCase(std::string part, bool lower) {
    // Bytes outside A–Z, including any code-page letters above 0x7F, keep their stored form.
    if (lower)
        for (char& c : part)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return part;
}

// The base name takes bit 0x08 of the case byte: "FOO     " with that bit set gives "foo".
std::string ShortNamePart(const FatDirEntry& e) {
    return ApplyLowerCase(TrimTrailingSpaces(e.name(), FatDirEntry::kNameLength),
                          (e.case_flags() & kFatLowerCaseBase) != 0);
}

// The extension takes bit 0x10, independently of the base name's bit.
std::string ShortExtensionPart(const FatDirEntry& e) {
    return ApplyLowerCase(TrimTrailingSpaces(e.extension(), FatDirEntry::kExtensionLength),
                          (e.case_flags() & kFatLowerCaseExtension) != 0);
}

// A FAT write time is local time in two-second steps.
FileTime FileTimeFromFat(uint16_t date, uint16_t time) {
    FileTime t;
    // Date bits: day in 0–4, month in 5–8, years since 1980 in 9–15.
    const int day = date & 0x1F, month = date >> 5 & 0x0F, year = 1980 + (date >> 9);
    // Seconds are stored halved in bits 0–4 (a field of 29 means 58 s), minutes in 5–10, hours in
    // 11–15.
    const int seconds = (time & 0x1F) * 2, minutes = time >> 5 & 0x3F, hours = time >> 11;
    // Out-of-range fields, such as a zero date from a wiped entry, leave the FileTime as
    // default-constructed.
    if (day == 0 || month == 0 || month > 12 || hours > 23 || minutes > 59 || seconds > 59)
        return t;
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = seconds;
    // FAT stores local time with no zone, so mktime is left to decide whether daylight saving
    // applied.
    local.tm_isdst = -1;
    const time_t unix_time = mktime(&local);
    // mktime returns -1 when the time cannot be represented; the time then stays unknown.
    if (unix_time == time_t(-1)) return t;
    t.seconds = int64_t(unix_time);
    t.known = true;
    return t;
}

}  // namespace

// One directory in the walk: the cluster being read, whether its entries all count as deleted,
// whether it is the root, and, for subdirectories, the parent's reader position and folder to
// restore on leaving.
struct CKolvex::DirFrame {
    uint32_t cluster;
    bool deleted;
    bool root;
    bool restore_on_leave;
    uint64_t saved_position;
    uint32_t saved_folder;
};

CKolvex::CKolvex(int32_t mode_flags, int code_page)
    : mode_(mode_flags), codepage_(code_page) {}

CKolvex::~CKolvex() = default;

// While an operation is running files_ may be growing, so the count reads as zero.
int CKolvex::GetFoundFilesCount() { return IsBusy() ? 0 : int(files_.size()); }

// --- opening --------------------------------------------------------------

bool CKolvex::OpenVolume(FileHandle handle, uint32_t block_size) {
    if (!handle.valid()) return false;
    handle_ = std::move(handle);
    uint64_t bytes = 0;
    uint32_t sector = 512;
    // sector starts at 512 and is replaced only by what QueryGeometry reports.
    if (!handle_.QueryGeometry(bytes, sector)) return false;
    volume_bytes_ = bytes;
    const uint64_t units = bytes / 512;
    // The size in 512-byte units, clamped just below UINT32_MAX: a 1 GiB device gives 2097152.
    const uint32_t hint = units > UINT32_MAX - 2 ? UINT32_MAX - 2 : uint32_t(units);
    return InitVolume(0, sector, block_size, hint);
}

// Every open goes through here; the reader, the bitmap and the FAT table all depend on geometry_,
// so the boot sector must be read first.
bool CKolvex::InitVolume(uint64_t start, uint32_t sector_size, uint32_t block_size,
                         uint32_t hint) {
    if (!handle_.valid()) return false;
    // Sectors below 512 bytes are raised to 512, the least a boot sector needs.
    if (sector_size < 512) sector_size = 512;
    {
        VolumeReader boot(&handle_, nullptr, sector_size, start);
        uint32_t got = 0;
        // A failed or short read that set no error is still reported, as a read fault.
        if (!boot.Read(nullptr, sector_size, &got, false) || got < 512) {
            if (GetLastError() == 0) SetLastError(KOLVEX_ERROR_READ_FAULT);
            return false;
        }
        geometry_ = FatGeometry::FromBootSector(ByteView(boot.buffer(), got), hint);
    }
    if (!geometry_.IsUsable()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    has_geometry_ = true;
    // A block smaller than a sector is dropped, so the reader falls back to the sector size.
    if (block_size < sector_size) block_size = 0;
    reader_ = std::make_unique<VolumeReader>(&handle_, &geometry_,
                                             block_size ? block_size : sector_size, start);
    base_ = start;

    // Only a FAT walk marks clusters; a volume without one (scanned in
    // 512-byte units) needs no bitmap, whatever its size. Clusters past the
    // end of the volume can never be seen in use either.
    const uint64_t volume_left = volume_bytes_ > start ? volume_bytes_ - start : 0;
    if (geometry_.fat_type != 0) {
        // Cluster numbers start at 2, hence the +2: 1 GiB left with 4 KiB clusters fits 262146
        // bits, and total_clusters + 2 caps it further.
        const uint64_t fitting = volume_left / geometry_.bytes_per_cluster + 2;
        const uint64_t bits = std::min<uint64_t>(uint64_t(geometry_.total_clusters) + 2, fitting);
        mark_bits_ = bits;
        marks_.clear();
        // Only page pointers are made here; Mark allocates a page on its first marked bit.
        marks_.resize(size_t((bits + kMarkPageBits - 1) / kMarkPageBits));
    }

    const uint64_t fat_bytes = geometry_.FatCopySize();
    // A geometry with no FAT (fat_type 0, the 512-unit scan) opens without a table.
    if (fat_bytes == 0) return true;
    // A FAT larger than the volume can never be read whole.
    if (fat_bytes > volume_left) {
        SetLastError(KOLVEX_ERROR_READ_FAULT);
        return false;
    }
    // The first FAT lies right after the reserved sectors of the volume.
    const uint64_t fat_at = start + uint64_t(geometry_.reserved_sectors) * geometry_.bytes_per_sector;
    fat_ = FatTable(&handle_, &geometry_, fat_at, fat_bytes);
    // Without its FAT no chain could be followed: no silent half open.
    SetLastError(0);
    if (!fat_.FirstPageReadable()) {
        if (GetLastError() == 0) SetLastError(KOLVEX_ERROR_READ_FAULT);
        // An empty table makes every later Entry call return end of chain.
        fat_ = FatTable();
        return false;
    }
    fat_size_ = fat_bytes;
    return true;
}

// The embedded volume begins at the record's first cluster in the parent, so that cluster is
// resolved before its offset is taken.
bool CKolvex::PrepareEmbedded(CKolvex& parent, FoundFile& record, uint32_t block_size) {
    if (!parent.has_geometry_) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    parent.ResolveIfNeeded(record);
    const uint64_t start =
        parent.base_ + parent.geometry_.ClusterToOffset(record.first_cluster, false);
    handle_ = parent.handle_.Duplicate();
    if (!handle_.valid()) return false;
    volume_bytes_ = parent.volume_bytes_;
    // volume_bytes_ is the parent's device size, so InitVolume's room left is measured from the
    // embedded start.
    return InitVolume(start, 512, block_size, 0);
}

bool CKolvex::OpenForScan(FileHandle handle, uint32_t block_size) {
    return OpenVolume(std::move(handle), block_size);
}

bool CKolvex::OpenEmbeddedForScan(CKolvex& parent, FoundFile& record, uint32_t block_size) {
    return PrepareEmbedded(parent, record, block_size);
}

bool CKolvex::OpenHandle(FileHandle handle) {
    BusyScope busy(*this);
    // A geometry left by an earlier open refuses a second open of the same object.
    if (geometry_.fat_type != 0) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!OpenVolume(std::move(handle), 0)) return false;
    return ListDeleted();
}

bool CKolvex::OpenPartition(CKolvex& parent, FoundFile& record) {
    // Both objects must be idle, as the parent's handle and record are used.
    if (IsBusy() || parent.IsBusy()) return false;
    BusyScope busy(*this);
    if (!PrepareEmbedded(parent, record, 0)) return false;
    return ListDeleted();
}

// Listing needs a FAT walk; a volume opened without a FAT cannot be listed.
bool CKolvex::ListDeleted() {
    if (geometry_.fat_type == 0) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    WalkDirectoryTree(geometry_.root_base);
    if (LooksQuickFormatted()) SearchOrphanDirectories();
    // The walk's long name and folder are reset so later calls start from the root with no pending
    // name.
    lfn_.clear();
    folder_ = FolderPaths::kRoot;
    return true;
}

// --- cluster helpers ---------------------------------------------------------

bool CKolvex::IsMarked(uint32_t c) const {
    // Clusters past the bitmap, and pages never allocated, read as unmarked.
    if (c >= mark_bits_) return false;
    const uint8_t* page = marks_[c / kMarkPageBits].get();
    const uint32_t bit = c % kMarkPageBits;
    return page && (page[bit / 8] >> (bit % 8) & 1) != 0;
}

void CKolvex::Mark(uint32_t c) {
    if (c >= mark_bits_) return;
    std::unique_ptr<uint8_t[]>& page = marks_[c / kMarkPageBits];
    // make_unique of an array value-initialises it, so a new page starts all zero.
    if (!page) page = std::make_unique<uint8_t[]>(kMarkPageBits / 8);
    const uint32_t bit = c % kMarkPageBits;
    page[bit / 8] = uint8_t(page[bit / 8] | 1u << (bit % 8));
}

uint32_t CKolvex::NextCluster(uint32_t c, bool deleted_chain, bool root) {
    // The FAT12/16 root is a fixed run of clusters, not a chain: it goes on consecutively to
    // root_base + root_clusters, and only this path seeks the reader.
    if (geometry_.IsFat12or16() && root) {
        const uint32_t next = c + 1;
        if (next >= geometry_.root_base + geometry_.root_clusters) return kEndOfChain;
        SeekCluster(next, true);
        return next;
    }
    const uint32_t entry = fat_.Entry(c);
    if (geometry_.IsEndOfChain(entry)) return kEndOfChain;
    // A deleted file's chain entries are usually zeroed, so a free entry is taken as continuing at
    // the next cluster, up to cluster_bound.
    if (deleted_chain && entry == 0) return c + 1 >= geometry_.cluster_bound ? kEndOfChain : c + 1;
    return entry;
}

void CKolvex::SeekCluster(uint32_t c, bool root) {
    reader_->Seek(int64_t(geometry_.ClusterToOffset(c, root)), 0);
}

// --- the directory walk -------------------------------------------------------

void CKolvex::WalkDirectoryTree(uint32_t root_cluster) {
    // Each ContinueDirectory call handles one cluster of the top frame; a subdirectory pushed onto
    // the stack is walked before its parent resumes.
    std::vector<DirFrame> stack;
    EnterDirectory(stack, root_cluster, false, true, false, 0, FolderPaths::kRoot);
    while (!stack.empty()) ContinueDirectory(stack);
}

void CKolvex::WalkOrphanDirectory(uint32_t c) {
    std::vector<DirFrame> stack;
    // Orphan directories are walked as deleted, in the current folder_, and restore nothing on
    // leaving.
    if (!EnterDirectory(stack, c, true, false, false, 0, folder_)) return;
    while (!stack.empty()) ContinueDirectory(stack);
}

bool CKolvex::EnterDirectory(std::vector<DirFrame>& stack, uint32_t c, bool deleted, bool root,
                             bool restore_on_leave, uint64_t saved_position, uint32_t saved_folder) {
    // The FAT12/16 root lies outside the data area and is never marked.
    const bool pseudo = root && geometry_.IsFat12or16();
    // Cluster numbers outside the data area name no directory.
    const bool valid = pseudo ? geometry_.root_clusters != 0 : geometry_.IsDataCluster(c);
    // A marked cluster has been walked already; refusing it stops loops in cross-linked chains,
    // and clearing lfn_ keeps a pending long name off the next entry.
    if (!valid || geometry_.IsEndOfChain(c) || (!pseudo && !OnMedium(c)) || IsMarked(c)) {
        lfn_.clear();
        return false;
    }
    SeekCluster(c, root);
    if (!pseudo) Mark(c);
    stack.push_back({c, deleted, root, restore_on_leave, saved_position, saved_folder});
    return true;
}

void CKolvex::LeaveDirectory(std::vector<DirFrame>& stack) {
    // Copied before pop_back, which would leave a reference to it dangling.
    const DirFrame f = stack.back();
    stack.pop_back();
    if (f.restore_on_leave) {
        folder_ = f.saved_folder;
        reader_->Seek(int64_t(f.saved_position), 0);
        lfn_.clear();
    }
}

void CKolvex::ContinueDirectory(std::vector<DirFrame>& stack) {
    DirFrame& f = stack.back();
    const uint32_t bpc = geometry_.bytes_per_cluster;
    const uint64_t cluster_end = geometry_.ClusterToOffset(f.cluster, f.root) + bpc;
    uint8_t bytes[kFatDirEntrySize];
    // e views the bytes array, so each Read into it makes e the current entry.
    const FatDirEntry e(bytes);
    bool ended_early = false;

    while (reader_->Tell() != cluster_end) {
        uint32_t got = 0;
        // A short read or an end-of-directory byte ends this cluster early.
        if (!reader_->Read(bytes, kFatDirEntrySize, &got, false) || got != kFatDirEntrySize ||
            e.is_end()) {
            ended_early = true;
            break;
        }
        // In a deleted directory the first implausible entry ends the whole directory: its
        // clusters may since have been reused.
        if (f.deleted && !IsPlausibleEntry(e)) {
            LeaveDirectory(stack);
            return;
        }
        const bool is_lfn = e.is_long_name();
        const bool deleted_entry = e.is_deleted() || f.deleted;
        // A directory gets no record; the descend step below handles it.
        if (e.is_directory()) {
            // a directory: no record of its own
        } else if (is_lfn) {
            AddLongNameFragment(e);
        } else if (deleted_entry) {
            // A first cluster of zero has no data to restore.
            if (e.first_cluster() != 0) RecordEntry(e);
        } else if (mode_ & KOLVEX_TRACK_CLUSTERS) {
            MarkLiveChain(e.first_cluster(), e.size());
        }

        // Dot entries are never descended; deleted entries need the deleted-recursion flag, live
        // ones the live flag and a non-fragment entry.
        const bool descend =
            e.is_directory() && !IsDotEntry(e) &&
            (deleted_entry ? (mode_ & KOLVEX_RECURSE_DELETED_DIRS) != 0
                           : (mode_ & KOLVEX_RECURSE_LIVE_DIRS) != 0 && !is_lfn);
        if (descend) {
            // The saved position is past this entry, so the parent resumes at its next one.
            const uint64_t saved = reader_->Tell();
            const uint32_t saved_folder = folder_;
            EnterSubdirectoryPath(e);
            lfn_.clear();
            const bool child_deleted = deleted_entry;
            // The pushed child is now on top; returning lets the caller's loop walk it first.
            if (EnterDirectory(stack, e.first_cluster(), child_deleted, false, true, saved, saved_folder))
                return;  // the child is walked first; this frame resumes after it
            // EnterSubdirectoryPath moved folder_ even though the child was refused.
            folder_ = saved_folder;
            reader_->Seek(int64_t(saved), 0);
        }
        // Fragments wait only for the next short entry; any other entry discards them.
        if (!is_lfn) lfn_.clear();
    }

    // An end marker or unreadable entry ends a deleted directory for good.
    if (f.deleted && ended_early) {
        LeaveDirectory(stack);
        return;
    }
    // For the FAT12/16 root NextCluster also moves the reader.
    const uint32_t next = NextCluster(f.cluster, f.deleted, f.root);
    const bool pseudo = f.root && geometry_.IsFat12or16();
    // A chain into clusters the image does not hold ends the folder: they
    // cannot be read, nor marked, so a loop there would never be seen.
    if (next == 0 || geometry_.IsEndOfChain(next) || (!pseudo && !geometry_.IsDataCluster(next)) ||
        (!pseudo && (!OnMedium(next) || IsMarked(next)))) {
        LeaveDirectory(stack);
        return;
    }
    f.cluster = next;
    SeekCluster(next, f.root);
    if (!pseudo) Mark(next);
}

// Heuristics for entries of a deleted directory, where freed clusters may hold other data.
bool CKolvex::IsPlausibleEntry(const FatDirEntry& e) const {
    const uint8_t a = e.attributes();
    if (a == kFatAttrLongName) return true;
    if (a & kFatAttrReservedBits) return false;
    // A first cluster at or past total_clusters cannot belong to this volume.
    if (e.first_cluster() >= geometry_.total_clusters) return false;
    // sizeof - 1 keeps the string's terminating zero out of the search.
    static constexpr char kForbidden[] = "*\\/\"<>?:|";
    const uint8_t* name = e.name();  // name and extension: 11 bytes in a row
    for (size_t i = 0; i < FatDirEntry::kNameLength + FatDirEntry::kExtensionLength; ++i) {
        if (name[i] < 0x20) return false;
        if (std::memchr(kForbidden, name[i], sizeof(kForbidden) - 1)) return false;
    }
    return true;
}

bool CKolvex::IsDotEntry(const FatDirEntry& e) {
    return std::memcmp(e.name(), ".          ", 11) == 0 ||
           std::memcmp(e.name(), "..         ", 11) == 0;
}

// Long-name fragments are stored last part first, so each one read is put in front of what has
// gathered.
void CKolvex::AddLongNameFragment(const FatDirEntry& e) {
    auto part = [&e](size_t offset, size_t chars) {
        std::u16string s;
        for (size_t i = 0; i < chars; ++i) {
            const char16_t c = e.long_name_char(offset + 2 * i);
            // 0x0000 ends the name and 0xFFFF pads the rest of the fragment.
            if (c == 0x0000 || c == 0xFFFF) break;
            s += c;
        }
        return s;
    };
    // A long name has at most 20 parts (255 characters): a longer run is not
    // one name, and keeping it whole would let every record copy it.
    if (lfn_.size() >= kMaxLongNameParts * 13) {
        lfn_.clear();
        NoteLimit(KOLVEX_LIMIT_LONG_NAME);
    }
    // Inserting part 3, then 2, then 1 at the front leaves them in order 1, 2, 3 ahead of the
    // later fragments.
    lfn_.insert(0, part(FatDirEntry::kLongNamePart3, 2));
    lfn_.insert(0, part(FatDirEntry::kLongNamePart2, 6));
    lfn_.insert(0, part(FatDirEntry::kLongNamePart1, 5));
}

void CKolvex::RecordEntry(const FatDirEntry& e) {
    std::string short_name = ShortNamePart(e);
    // The extension field stays as stored, like one taken from a long name.
    std::string extension = TrimTrailingSpaces(e.extension(), FatDirEntry::kExtensionLength);
    std::u16string long_name;
    if (!lfn_.empty()) {
        long_name = lfn_;
        // The text after the last dot, upper-cased: "archive.tar.gz" gives "GZ"; a name ending in
        // a dot keeps the short extension.
        const size_t dot = lfn_.rfind(u'.');
        if (dot != std::u16string::npos && dot + 1 < lfn_.size())
            extension = codepage_.ToUpper(codepage_.FromUtf16(lfn_.substr(dot + 1)));
    } else {
        // With no long name, the displayed name is built from the short name, a dot and the
        // case-adjusted extension.
        long_name = codepage_.ToUtf16(short_name + "." + ShortExtensionPart(e));
    }
    files_.emplace_back(std::move(short_name), std::move(extension), std::move(long_name), std::string(),
                        std::u16string(), e.size(), 0, e.attributes(), e.first_cluster(),
                        kUnresolvedCluster, 0);
    files_.back().modified = FileTimeFromFat(e.write_date(), e.write_time());
    // folder_ is the folder of the directory now being walked.
    files_.back().folder = folder_;
}

// Marks as many clusters as size needs: 10000 bytes with 4096-byte clusters marks three, and size
// 0 marks none.
void CKolvex::MarkLiveChain(uint32_t first, uint32_t size) {
    // A chain can hold no more distinct clusters than the volume has, so a
    // looping chain is bounded too.
    uint64_t marked_bytes = 0;
    uint64_t steps = 0;
    const uint64_t max_steps = uint64_t(geometry_.total_clusters) + 2;
    for (uint32_t c = first; !geometry_.IsEndOfChain(c) && marked_bytes < size && steps < max_steps;
         ++steps) {
        Mark(c);
        marked_bytes += geometry_.bytes_per_cluster;
        c = NextCluster(c, false, false);
    }
}

// The extension joins the folder name only when its first byte is neither a space nor zero; a
// gathered long name takes precedence for display.
void CKolvex::EnterSubdirectoryPath(const FatDirEntry& e) {
    std::string part = ShortNamePart(e);
    if (e.extension()[0] != ' ' && e.extension()[0] != 0) {
        part += '.';
        part += ShortExtensionPart(e);
    }
    folder_ = folders_.Enter(folder_, lfn_.empty() ? codepage_.ToUtf16(part) : lfn_, part);
}

// --- records ------------------------------------------------------------------

void CKolvex::ResolveIfNeeded(FoundFile& file) {
    if (file.first_cluster == kUnresolvedCluster)
        file.first_cluster = ResolveFirstCluster(file.cluster_as_found, file.extension);
}

// On volumes above 0xFFFF clusters, a number that fits in 16 bits is treated as lacking its high
// word; each high word is tried until a sector matches a signature for the extension. c 0x1234
// with cluster_bound 0x30000 tries 0x1234, 0x11234, 0x21234 and 0x31234.
uint32_t CKolvex::ResolveFirstCluster(uint32_t c, const std::string& extension) {
    if (!(geometry_.cluster_bound > 0xFFFF && c <= 0xFFFF) || !reader_) return c;
    const std::vector<size_t>& entries = FileTypeTable::EntriesForExtension(extension);
    if (entries.empty()) return c;
    const uint64_t saved = reader_->Tell();
    uint32_t result = c;
    const uint32_t top = geometry_.cluster_bound >> 16;
    for (uint32_t hi = 0; hi <= top; ++hi) {
        const uint32_t candidate = hi << 16 | (c & 0xFFFF);
        if (!geometry_.IsDataCluster(candidate)) continue;
        SeekCluster(candidate, false);
        uint32_t got = 0;
        if (!reader_->Read(nullptr, geometry_.bytes_per_sector, &got, false)) continue;
        if (FileTypeTable::MatchesAny(entries, reader_->buffer(), size_t(reader_->window_length()))) {
            result = candidate;
            break;
        }
    }
    // The reader goes back to where it was, so a walk in progress is not disturbed.
    reader_->Seek(int64_t(saved), 0);
    return result;
}

// Without a FAT every step is linear; a free entry switches to linear and an end mark stops the
// chain.
ClaimedExtents CKolvex::ClaimOf(const FoundFile& file) const {
    // Once a free entry is met the rest of the file is taken as consecutive
    // clusters, as the allocator gave them when the volume had room.
    const bool follow_fat = geometry_.fat_type != 0 && !fat_.empty();
    return WalkChain(*this, file.first_cluster, file.size, [&](uint32_t c) -> uint32_t {
        if (!follow_fat) return kChainLinear;
        const uint32_t entry = fat_.Entry(c);
        if (geometry_.IsEndOfChain(entry)) return kChainEnd;
        return entry == 0 ? kChainLinear : entry;
    });
}

// Returns the offset of the first marked cluster in the run of count from first, or count when
// none is marked; clusters past the bitmap count as free.
uint64_t CKolvex::FirstTaken(uint32_t first, uint64_t count) const {
    uint64_t k = 0;
    while (k < count) {
        const uint64_t c = uint64_t(first) + k;
        if (c >= mark_bits_) return count;
        const uint64_t page_end = (c / kMarkPageBits + 1) * kMarkPageBits;
        const uint8_t* page = marks_[size_t(c / kMarkPageBits)].get();
        const uint32_t bit = uint32_t(c % kMarkPageBits);
        // Pages never marked, and bytes of eight free clusters, pass at once.
        if (!page) {
            k += page_end - c;
        } else if (bit % 8 == 0 && page[bit / 8] == 0) {
            k += 8;
        } else if (page[bit / 8] >> (bit % 8) & 1) {
            return k;
        } else {
            ++k;
        }
    }
    return count;
}

int CKolvex::GetFileInfo(uint32_t index, FoundFileInfo* info) {
    if (!AcceptsInfoRequest(index, info, files_.size())) return 0;
    return Describe(files_[index], *info);
}

int CKolvex::Describe(FoundFile& file, FoundFileInfo& block) {
    FoundFileInfo* info = &block;
    const uint32_t request = info->request;
    int result = 0;
    // The joined flag, the EXIF bytes and the state all follow the reading.
    if (request & KOLVEX_INFO_ALL) PlanReading(file);
    if (request & KOLVEX_INFO_NAMES) {
        file.FillNames(*info);
        info->path = PathOf(file).c_str();
        info->path_wide = PathWideOf(file).c_str();
        result |= KOLVEX_INFO_NAMES;
    }
    if (request & KOLVEX_INFO_EXIF) {
        // The stream is only built if AnswerExif needs it, after resolving the first cluster.
        result |= AnswerExif(file, *info, IsExifEligible(file), [&]() -> std::unique_ptr<Stream> {
            ResolveIfNeeded(file);
            return std::make_unique<FragmentReader>(ReadingOf(file));
        });
    }
    if ((request & KOLVEX_INFO_STATE) && (mode_ & KOLVEX_TRACK_CLUSTERS)) {
        // Scan records come with their state; listed ones get it here, once.
        if (!file.state_known && file.state == 0) {
            file.state = StateOf(file);
            file.state_known = true;
        }
        info->state = file.state;
        result |= KOLVEX_INFO_STATE;
    }
    return result;
}

bool CKolvex::UpdateFileFirstClusterData() {
    if (IsBusy()) return false;
    // Each record is resolved, and restated in tracking mode.
    for (FoundFile& file : files_) Refresh(file);
    return true;
}

void CKolvex::Refresh(FoundFile& file) {
    ResolveIfNeeded(file);
    if (mode_ & KOLVEX_TRACK_CLUSTERS) {
        file.state = StateOf(file);
        file.state_known = true;
    }
}

bool CKolvex::RestoreErasedFile(uint32_t index, const char16_t* target) {
    if (!AcceptsRestoreRequest(index, target, files_.size())) return false;
    return RestoreRecord(files_[index], target);
}

bool CKolvex::RestoreRecord(FoundFile& file, const char16_t* target) {
    RestoreTarget out;
    // The target opens before the size check; an empty file closes it and fails.
    if (!out.Open(Utf16ToUtf8(std::u16string_view(target)))) return false;
    if (file.size == 0) {
        out.Close();
        return false;
    }
    ResolveIfNeeded(file);
    PlanReading(file);
    // Records of the full scan come with their state; a listed file's is
    // the one the listing shows.
    const uint8_t state = file.state_known || file.state != 0 ? file.state : StateOf(file);
    // A chain that ends early is copied to its end and called not whole:
    // it is not a read that failed.
    FragmentReader reading = ReadingOf(file);
    // The copy counts as whole only when the state allows it and the reading covers the full size.
    return CopyToTarget(reading, reading.length(), out, file.modified,
                        RestoresWhole(state) && reading.length() == file.size);
}

}  // namespace kolvex
