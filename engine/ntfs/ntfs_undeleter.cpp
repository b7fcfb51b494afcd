#include "ntfs/ntfs_undeleter.h"

#include <cstring>

#include "fat/exif.h"
#include "io/stream.h"
#include "ntfs/mft_record_reader.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace kolvex {

bool HasJpegExtension(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return false;
    const std::u16string_view ext = name.substr(dot + 1);
    for (const char* candidate : {"JPG", "JPEG", "JFIF"}) {
        const size_t n = std::strlen(candidate);
        if (ext.size() != n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) {
            char16_t c = ext[i];
            if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
            same = c == char16_t(candidate[i]);
        }
        if (same) return true;
    }
    return false;
}

NtfsUndelete::NtfsUndelete() = default;
NtfsUndelete::~NtfsUndelete() = default;

bool NtfsUndelete::Open(const std::string& utf8_path) {
    FileHandle handle = FileHandle::OpenVolume(utf8_path);
    if (!handle.valid()) return false;
    return OpenHandle(std::move(handle));
}

bool NtfsUndelete::OpenHandle(FileHandle handle) {
    if (opened_ || !handle.valid()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    BusyScope busy(*this);
    handle_ = std::move(handle);
    uint64_t volume_bytes = 0;
    uint32_t sector_size = 0;
    if (!handle_.QueryGeometry(volume_bytes, sector_size) || sector_size == 0) sector_size = 512;
    drive_.SetHandle(&handle_);
    drive_.SetStart(0, sector_size);
    const uint32_t error = drive_.OpenDrive();
    if (error) {
        SetLastError(error);
        handle_.close();
        return false;
    }
    opened_ = true;
    Search();
    return true;
}

void NtfsUndelete::Search() {
    for (uint64_t record = kFirstUserRecord; record <= UINT32_MAX; ++record) {
        NtfsRecordInfo info;
        const uint32_t error = drive_.ReadRecordPart(uint32_t(record), info);
        // The end of the MFT image ends the search; a record that cannot be
        // parsed (never used, "BAAD", torn) is passed over.
        if (error == kNtfsNoMoreFiles) break;
        if (error) continue;
        if (!info.deleted || (info.flags & kFileNameDirectory) || info.name.empty()) continue;
        drive_.BuildPath(info);
        AddFile(uint32_t(record), info);
    }
}

void NtfsUndelete::AddFile(uint32_t record, const NtfsRecordInfo& info) {
    const std::string utf8 = Utf16ToUtf8(info.name);
    const size_t dot = utf8.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : utf8.substr(dot + 1);
    const uint32_t index = record - kFirstUserRecord;
    files_.emplace_back(std::string(), std::move(extension), info.name, std::string(), info.path,
                        uint32_t(info.size), uint32_t(info.size >> 32), uint8_t(info.flags),
                        index, index, 0);
    files_.back().state = KOLVEX_STATE_UNKNOWN_FOUND;
}

int NtfsUndelete::GetFoundFilesCount() {
    if (IsBusy()) return 0;
    return int(files_.size());
}

bool NtfsUndelete::UpdateFileFirstClusterData() { return false; }

bool NtfsUndelete::ExtractExif(FoundFile& file, FoundFileInfo& info) {
    std::unique_ptr<MFTRecordReader> reader = drive_.OpenRecordReader(file.first_cluster);
    if (!reader) return false;
    ExifExtractor extractor(&info.exif);
    if (extractor.Extract(*reader) && info.exif.exif_present) {
        // Copies the thumbnail out of the extractor before it goes.
        file.CacheExif(info);
        return true;
    }
    // Nothing in the block may point into the extractor once it is gone.
    info.exif.thumbnail = nullptr;
    info.exif.thumbnail_size = 0;
    return false;
}

int NtfsUndelete::GetFileInfo(uint32_t index, FoundFileInfo* info) {
    if (IsBusy()) return 0;
    if (!info || info->struct_size != KOLVEX_FOUND_FILE_INFO_SIZE || index >= files_.size()) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return 0;
    }
    FoundFile& file = files_[index];
    int result = 0;
    if (info->request & KOLVEX_INFO_NAMES) {
        file.FillNames(*info);
        result |= KOLVEX_INFO_NAMES;
    }
    if (info->request & KOLVEX_INFO_EXIF) {
        if (file.exif_state == FoundFile::ExifCache::NotLookedAt) {
            const bool eligible = HasJpegExtension(file.long_name) ||
                                  (file.extension.empty() && file.long_name.empty());
            file.exif_state = FoundFile::ExifCache::NotAvailable;
            if (eligible) {
                std::memset(&info->exif, 0, sizeof info->exif);
                if (ExtractExif(file, *info)) result |= KOLVEX_INFO_EXIF;
            }
        } else if (file.RestoreCachedExif(*info)) {
            result |= KOLVEX_INFO_EXIF;
        }
    }
    if (info->request & KOLVEX_INFO_STATE) {
        info->state = file.state;
        result |= KOLVEX_INFO_STATE;
    }
    return result;
}

bool NtfsUndelete::RestoreErasedFile(uint32_t index, const char16_t* target) {
    if (IsBusy()) return false;
    if (index >= files_.size() || !target) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    FileHandle out = FileHandle::CreateForWrite(Utf16ToUtf8(target));
    if (!out.valid()) return false;
    FileStream stream(&out);
    const uint32_t error = drive_.RestoreRecord(files_[index].first_cluster, stream);
    out.close();
    if (error) {
        SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace kolvex
