// SPDX-License-Identifier: GPL-3.0-or-later
// The flat C interface. Every export catches whatever escapes the engine
// (allocation failure above all) and answers null, 0 or false.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/undeleter.h"
#include "fat/fat_undeleter.h"
#include "filesystems/file_system_table.h"
#include "fullscan/full_scan.h"
#include "kolvex.h"
#include "io/restore_target.h"
#include "partitions/partitioned_disk.h"
#include "platform/file_handle.h"
#include "platform/last_error.h"
#include "platform/limit_notes.h"
#include "platform/text.h"
#include "recognisers/format_registry.h"

using namespace kolvex;

namespace {

IUndeleter* FromHandle(KolvexHandle h) { return reinterpret_cast<IUndeleter*>(h); }
KolvexHandle ToHandle(IUndeleter* u) { return reinterpret_cast<KolvexHandle>(u); }

// The volume a partition is opened from and the record it starts at: a
// listing's, or a full scan's; null while it is busy, or (error 87) when it
// is neither or the index lies past its records.
struct PartitionStart {
    CKolvex* volume = nullptr;
    FoundFile* record = nullptr;
};

PartitionStart PartitionParent(KolvexHandle handle, uint32_t index) {
    IUndeleter* parent = FromHandle(handle);
    PartitionStart start;
    std::vector<FoundFile>* records = nullptr;
    if (auto* listing = dynamic_cast<CKolvex*>(parent)) {
        start.volume = listing;
        records = &listing->records();
    } else if (auto* scan = dynamic_cast<FullScan*>(parent)) {
        start.volume = &scan->volume();
        records = &scan->records();
    }
    if (!start.volume) {
        if (parent) SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return {};
    }
    // Its list may still be growing on another thread.
    if (parent->IsBusy()) return {};
    if (index >= records->size()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return {};
    }
    start.record = &(*records)[index];
    return start;
}

std::string PathArgument(const char16_t* path) {
    return Utf16ToUtf8(std::u16string_view(path, Utf16Length(path)));
}

template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
    ForgetErrorWords();
    try {
        return body();
    } catch (const std::bad_alloc&) {
        SetLastError(KOLVEX_ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
    }
    return failure;
}

// A find function's body under the export guard; the limits noted while it
// ran go with the undeleter it opened, and so do its options.
template <typename Open>
KolvexHandle Opening(Open open, const OpenOptions& options = {}) {
    return Guarded<KolvexHandle>(nullptr, [&]() -> KolvexHandle {
        std::atomic<uint32_t> noted{0};
        std::unique_ptr<IUndeleter> opened;
        {
            const LimitNotes notes(noted);
            opened = open();
        }
        if (!opened) return nullptr;
        opened->Limits().fetch_or(noted.load());
        opened->SetOptions(options);
        return ToHandle(opened.release());
    });
}

bool PathGiven(const char16_t* path) {
    if (!path) SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
    return path != nullptr;
}

// The caller's options block over the defaults: fields past its size keep
// theirs. False (error 87) for a block too small for its own size field.
bool ReadOptions(const KolvexOpenOptions* given, OpenOptions& options) {
    options = OpenOptions{};
    if (!given) return true;
    if (given->struct_size < offsetof(KolvexOpenOptions, code_page) + sizeof(given->code_page)) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    if (given->code_page != 0) options.code_page = given->code_page;
    return true;
}

// The file's bytes are read as a restore reads them, with nothing written,
// and the reads noted: its ranges, whatever the file system. Nothing when
// the restore would fail (last error set).
std::optional<std::vector<std::pair<uint64_t, uint64_t>>> ReadRanges(IUndeleter& undeleter, uint32_t index) {
    ReadRecorder recorder;
    RestoreTarget::DryRun dry;
    // A file read to its end that is not whole still has its ranges.
    if (!undeleter.RestoreErasedFile(index, u"") && GetLastError() != KOLVEX_ERROR_FILE_CORRUPT)
        return std::nullopt;
    return recorder.Ranges();
}

// Whether file index lies on bytes never read; learnt once per file.
UnreadRanges::Mark UnreadMark(IUndeleter& undeleter, uint32_t index) {
    UnreadRanges& unread = undeleter.Unread();
    UnreadRanges::Mark mark = unread.Cached(index);
    if (mark != UnreadRanges::Mark::Unknown) return mark;
    const uint32_t error = GetLastError();
    const auto ranges = ReadRanges(undeleter, index);
    SetLastError(error);
    mark = !ranges ? UnreadRanges::Mark::Unreadable
                   : unread.Touches(*ranges) ? UnreadRanges::Mark::Touches : UnreadRanges::Mark::Clean;
    unread.Remember(index, mark, size_t(std::max(0, undeleter.GetFoundFilesCount())));
    return mark;
}

// The state and mark of a file on bytes never read, the same for every
// file system: such a file is at best partial.
void ApplyUnreadMark(IUndeleter& undeleter, uint32_t index, FoundFileInfo& info) {
    info.attributes = uint8_t(info.attributes & ~KOLVEX_ATTR_UNREAD);
    if (info.state == KOLVEX_STATE_NOT_RECOVERABLE) return;
    if (UnreadMark(undeleter, index) != UnreadRanges::Mark::Touches) return;
    info.attributes = uint8_t(info.attributes | KOLVEX_ATTR_UNREAD);
    // Overwritten stays: its chance is already lower than partial's.
    if (info.state == KOLVEX_STATE_INTACT || info.state == KOLVEX_STATE_UNKNOWN_FOUND)
        info.state = KOLVEX_STATE_PARTIAL;
}

}  // namespace

extern "C" {

KolvexHandle FindErasedFiles(const char16_t* volume_path, int32_t mode_flags) {
    return FindErasedFilesWithOptions(volume_path, mode_flags, nullptr);
}

KolvexHandle FindErasedFilesWithOptions(const char16_t* volume_path, int32_t mode_flags,
                                        const KolvexOpenOptions* given) {
    ForgetErrorWords();
    OpenOptions options;
    if (!ReadOptions(given, options)) return nullptr;
    return Opening([&]() -> std::unique_ptr<IUndeleter> {
        if (!PathGiven(volume_path)) return nullptr;
        FileHandle volume = FileHandle::OpenVolume(PathArgument(volume_path));
        if (!volume.valid()) return nullptr;
        if (std::unique_ptr<IUndeleter> opened = OpenFileSystem(volume.Duplicate(), mode_flags, options))
            return opened;
        const uint32_t file_system_error = GetLastError();
        // A whole disk or its image: the file systems of its partitions.
        auto disk = std::make_unique<PartitionedDisk>(mode_flags, options);
        if (disk->OpenHandle(std::move(volume))) return disk;
        SetLastError(file_system_error);
        return nullptr;
    }, options);
}

KolvexHandle FindErasedFilesOnPartition(KolvexHandle parent, uint32_t index, int32_t mode_flags) {
    const OpenOptions options = parent ? FromHandle(parent)->Options() : OpenOptions{};
    return Opening([&]() -> std::unique_ptr<IUndeleter> {
        const PartitionStart start = PartitionParent(parent, index);
        if (!start.record) return nullptr;
        auto fat = std::make_unique<CKolvex>(mode_flags, options.code_page);
        if (!fat->OpenPartition(*start.volume, *start.record)) return nullptr;
        return fat;
    }, options);
}

KolvexHandle FindErasedFilesScan(const char16_t* volume_path, ScanCallback callback,
                                 intptr_t user, uint32_t block_size) {
    return Opening([&]() -> std::unique_ptr<IUndeleter> {
        if (!PathGiven(volume_path)) return nullptr;
        auto scan = std::make_unique<FullScan>();
        if (!scan->Scan(PathArgument(volume_path), callback, user, block_size)) return nullptr;
        return scan;
    });
}

KolvexHandle FindErasedFilesOnPartitionScan(KolvexHandle parent, uint32_t index,
                                            ScanCallback callback, intptr_t user,
                                            uint32_t block_size) {
    return Opening([&]() -> std::unique_ptr<IUndeleter> {
        const PartitionStart start = PartitionParent(parent, index);
        if (!start.record) return nullptr;
        auto scan = std::make_unique<FullScan>();
        if (!scan->ScanPartition(*start.volume, *start.record, callback, user, block_size)) return nullptr;
        return scan;
    });
}

int32_t GetFoundFilesCount(KolvexHandle handle) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        if (!handle) return 0;
        const LimitNotes notes(FromHandle(handle)->Limits());
        return FromHandle(handle)->GetFoundFilesCount();
    });
}

uint8_t UpdateFileFirstClusterData(KolvexHandle handle) {
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        if (!handle) return 0;
        const LimitNotes notes(FromHandle(handle)->Limits());
        return FromHandle(handle)->UpdateFileFirstClusterData() ? 1 : 0;
    });
}

int32_t GetFileInfo(KolvexHandle handle, uint32_t index, FoundFileInfo* info) {
    return Guarded<int32_t>(0, [&]() -> int32_t {
        if (!handle) return 0;
        IUndeleter& undeleter = *FromHandle(handle);
        const LimitNotes notes(undeleter.Limits());
        const int32_t filled = undeleter.GetFileInfo(index, info);
        if ((filled & KOLVEX_INFO_STATE) && !undeleter.Unread().empty()) ApplyUnreadMark(undeleter, index, *info);
        return filled;
    });
}

uint8_t RestoreErasedFile(KolvexHandle handle, uint32_t index, const char16_t* target_path) {
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        if (!handle) return 0;
        IUndeleter& undeleter = *FromHandle(handle);
        const LimitNotes notes(undeleter.Limits());
        if (undeleter.Unread().empty()) return undeleter.RestoreErasedFile(index, target_path) ? 1 : 0;
        // The restore's own reads tell whether it read bytes never read.
        ReadRecorder recorder;
        if (!undeleter.RestoreErasedFile(index, target_path)) return 0;
        const bool touches = undeleter.Unread().Touches(recorder.Ranges());
        undeleter.Unread().Remember(index, touches ? UnreadRanges::Mark::Touches : UnreadRanges::Mark::Clean,
                                    size_t(std::max(0, undeleter.GetFoundFilesCount())));
        if (!touches) return 1;
        SetLastErrorAt(KOLVEX_ERROR_FILE_CORRUPT, "read sectors the image holds no copy of");
        return 0;
    });
}

int32_t GetFileVolumeRanges(KolvexHandle handle, uint32_t index, uint64_t* ranges, uint32_t capacity) {
    return Guarded<int32_t>(-1, [&]() -> int32_t {
        if (!handle || (capacity > 0 && ranges == nullptr)) {
            SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
            return -1;
        }
        const LimitNotes notes(FromHandle(handle)->Limits());
        const auto read = ReadRanges(*FromHandle(handle), index);
        if (!read) return -1;
        const std::vector<std::pair<uint64_t, uint64_t>>& found = *read;
        for (size_t i = 0; i < found.size() && i < capacity; ++i) {
            ranges[2 * i] = found[i].first;
            ranges[2 * i + 1] = found[i].second;
        }
        return int32_t(std::min<size_t>(found.size(), INT32_MAX));
    });
}

uint8_t KolvexSetUnreadRanges(KolvexHandle handle, const uint64_t* ranges, uint32_t count) {
    return Guarded<uint8_t>(0, [&]() -> uint8_t {
        if (!handle || (count > 0 && ranges == nullptr)) {
            SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (FromHandle(handle)->IsBusy()) return 0;
        if (!FromHandle(handle)->Unread().Set(ranges, count)) {
            SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
            return 0;
        }
        return 1;
    });
}

uint32_t GetLimitsReached(KolvexHandle handle) {
    return handle ? FromHandle(handle)->Limits().load() : 0;
}

void CloseErasedFiles(KolvexHandle handle) {
    Guarded<int>(0, [&] {
        delete FromHandle(handle);
        return 0;
    });
}

uint32_t KolvexGetFormatCount(void) { return uint32_t(Formats().size()); }

uint8_t KolvexGetFormat(uint32_t index, KolvexFormat* format) {
    if (!format || index >= Formats().size()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return 0;
    }
    const FormatEntry& entry = Formats()[index];
    // The table's texts are literals, so their views end in a zero.
    const auto text = [](std::string_view view) { return view.empty() ? "" : view.data(); };
    *format = KolvexFormat{text(entry.name), text(entry.extensions), text(entry.family),
                           text(entry.icon), int32_t(entry.group), int32_t(entry.preview)};
    return 1;
}

}  // extern "C"
