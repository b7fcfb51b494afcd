// SPDX-License-Identifier: GPL-3.0-or-later
#include "ntfs/ntfs_undeleter.h"

#include <algorithm>
#include <cstring>

#include "claims/file_state.h"
#include "claims/restore_copy.h"
#include "exif/exif.h"
#include "io/restore_target.h"
#include "io/stream.h"
#include "ntfs/compressed_data.h"
#include "ntfs/mft_record_reader.h"
#include "ntfs/named_streams.h"
#include "ntfs/ntfs_folders.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace kolvex {
namespace {

// Bytes of MFT read per step of the search.
constexpr uint32_t kSearchChunk = 256 << 10;
// Files met in the pass reserved for at most: a bound on the memory asked
// for up front; a larger MFT grows the list as it goes.
constexpr uint64_t kReserveLimit = 1 << 16;

// In use, signed and without the index flag: a live file's record.
bool IsLiveFile(ByteView record) {
    const uint16_t flags = record.le16(0x16);
    return record.equals(0, "FILE", 4) && (flags & 0x1) && !(flags & 0x2);
}

}  // namespace

FileTime FileTimeFromNtfs(uint64_t ticks) {
    // 100-ns ticks since 1601-01-01 UTC; 0 means the record kept none.
    constexpr uint64_t kTicksPerSecond = 10'000'000;
    constexpr uint64_t kUnixEpochSeconds = 11'644'473'600;
    FileTime t;
    if (ticks == 0 || ticks > uint64_t(INT64_MAX)) return t;
    t.seconds = int64_t(ticks / kTicksPerSecond) - int64_t(kUnixEpochSeconds);
    t.nanoseconds = uint32_t(ticks % kTicksPerSecond) * 100;
    t.known = true;
    return t;
}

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

bool NtfsUndelete::OpenHandle(FileHandle handle) {
    if (!AcceptsOpenRequest(handle, opened_)) return false;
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

namespace {

// A found file or named stream as the pass over the MFT meets it. Its
// names wait in one buffer of characters: the list of found files is made
// once, at its final size, instead of growing (and moving every file) as
// the pass goes.
struct PendingFile {
    uint64_t size = 0;
    uint64_t modified = 0;
    uint64_t parent = 0;
    size_t name_at = 0;  // in the names buffer: the file's name
    size_t stream_at = 0;  // and a stream's own
    uint32_t record = 0;
    uint32_t flags = 0;
    uint16_t name_length = 0;
    uint16_t stream_length = 0;
    bool stream = false;
    bool within_volume = false;
};

// The text after the last '.'; converting only that part gives the same
// bytes as converting the whole name.
std::string ExtensionOf(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::string() : Utf16ToUtf8(name.substr(dot + 1));
}

}  // namespace

void NtfsUndelete::Search() {
    // One pass over the MFT through one chunk buffer; every directory met
    // lands in the cache, so the paths are built afterwards.
    const uint64_t count = std::min<uint64_t>(drive_.record_count(), uint64_t(UINT32_MAX) + 1);
    const uint32_t record_size = drive_.record_size();
    // No larger than the MFT: a small volume gets a small buffer.
    const uint32_t per_chunk = uint32_t(std::max<uint64_t>(
            1, std::min<uint64_t>(kSearchChunk / record_size, count)));
    std::vector<uint8_t> chunk(size_t(per_chunk) * record_size);
    std::vector<PendingFile> pending;
    std::u16string names;
    if (count > kFirstUserRecord)
        pending.reserve(size_t(std::min<uint64_t>(count - kFirstUserRecord, kReserveLimit)));
    // File and stream names are at most 255 characters (one length byte
    // on disk): 16 bits hold either.
    const auto keep_name = [&names](std::u16string_view name, size_t& at, uint16_t& length) {
        at = names.size();
        length = uint16_t(std::min<size_t>(name.size(), UINT16_MAX));
        names.append(name.substr(0, length));
    };
    NtfsRecordInfo info;
    for (uint64_t first = kFirstUserRecord; first < count; first += per_chunk) {
        const uint32_t n = uint32_t(std::min<uint64_t>(per_chunk, count - first));
        // A chunk that cannot be read is taken record by record, so a bad
        // sector costs only the records on it.
        const bool whole = drive_.ReadRecords(uint32_t(first), n, chunk.data(), false) == 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t record = uint32_t(first + i);
            uint8_t* bytes = chunk.data() + size_t(i) * record_size;
            // Files in use are never listed and cannot be anyone's directory
            // (a directory carries the index flag): not worth a parse. The
            // header words looked at lie before the first fix-up position.
            if (whole && IsLiveFile(ByteView(bytes, record_size))) continue;
            if (whole) CMFTRecord::ApplyFixups(bytes, record_size, drive_.sector_size());
            const uint32_t error = whole ? drive_.ParseRecordPart(record, bytes, info)
                                         : drive_.ReadRecordPart(record, info);
            // A record that cannot be parsed (never used, "BAAD", torn) is
            // passed over; the search ends at the end of the MFT.
            if (error) continue;
            if (!info.deleted || (info.flags & kFileNameDirectory) || info.name.empty()) continue;
            PendingFile file;
            file.size = info.size;
            file.modified = info.modification_time;
            file.parent = info.parent_reference;
            file.record = record;
            file.flags = info.flags;
            file.within_volume = info.data_within_volume;
            keep_name(info.name, file.name_at, file.name_length);
            pending.push_back(file);
            if (!info.named_data) continue;
            std::vector<uint8_t> reread;
            if (!whole) {
                reread.resize(record_size);
                if (drive_.ReadRecords(record, 1, reread.data(), true) != 0) continue;
            }
            const ByteView record_bytes = whole ? ByteView(bytes, record_size)
                                                : ByteView(reread.data(), reread.size());
            for (const NamedStream& named : ListNamedStreams(drive_, record_bytes)) {
                PendingFile stream = file;
                stream.stream = true;
                stream.size = named.size;
                stream.within_volume = named.within_volume;
                keep_name(named.name, stream.stream_at, stream.stream_length);
                pending.push_back(stream);
            }
        }
    }
    // Each directory's path is made once, from its parent's; a parent the
    // pass went past (a live record without the index flag) is read when a
    // path needs it.
    files_.reserve(pending.size());
    folder_of_.reserve(pending.size());
    NtfsFolders folders(drive_, folders_);
    for (const PendingFile& file : pending) {
        const std::u16string_view name(names.data() + file.name_at, file.name_length);
        if (file.stream)
            AddNamedStream(name, std::u16string(names, file.stream_at, file.stream_length),
                           file.size, file.within_volume);
        else
            AddFile(file.record, name, file.size, file.flags, file.modified, file.within_volume);
        folder_of_.push_back(folders.FolderOf(file.parent));
    }
}

void NtfsUndelete::AddFile(uint32_t record, std::u16string_view name, uint64_t size,
                           uint32_t flags, uint64_t modification_time, bool within_volume) {
    std::string extension = ExtensionOf(name);
    const uint32_t index = record - kFirstUserRecord;
    files_.emplace_back(std::string(), std::move(extension), std::u16string(name), std::string(),
                        std::u16string(), uint32_t(size), uint32_t(size >> 32),
                        uint8_t(flags), index, index, 0);
    FoundFile& file = files_.back();
    file.state = within_volume ? KOLVEX_STATE_UNKNOWN_FOUND : KOLVEX_STATE_NOT_RECOVERABLE;
    file.state_known = true;
    // Compressed units decode to zeros where a sparse run lies: one claiming
    // more than the volume would be restored as that many zeros.
    if (!within_volume && (flags & kFileAttributeCompressed) && !(flags & kFileAttributeEncrypted))
        beyond_volume_.insert(uint32_t(files_.size() - 1));
    // EFS data is useless without the owner's key; a compressed file's units
    // are checked when its state is asked for.
    if (flags & kFileAttributeEncrypted) {
        file.state = KOLVEX_STATE_NOT_RECOVERABLE;
    } else if (within_volume) {
        // Its units, or its first bytes, are checked when its state is asked for.
        file.state_known = false;
        if (flags & kFileAttributeCompressed) compressed_.insert(uint32_t(files_.size() - 1));
    }
    file.modified = FileTimeFromNtfs(modification_time);
}

void NtfsUndelete::AddNamedStream(std::u16string_view file_name, std::u16string&& stream_name,
                                  uint64_t size, bool within_volume) {
    const FoundFile& file = files_.back();
    // A stream's bytes are not of its file's format ("manual.pdf" and
    // its "Zone.Identifier"): its own name gives its type.
    std::string extension = ExtensionOf(stream_name);
    const uint32_t index = file.first_cluster;
    const uint8_t attributes = file.attributes;
    const FileTime modified = file.modified;
    std::u16string name(file_name);
    name += u':';
    name += stream_name;
    files_.emplace_back(std::string(), std::move(extension), std::move(name), std::string(),
                        std::u16string(), uint32_t(size), uint32_t(size >> 32), attributes, index,
                        index, 0);
    FoundFile& added = files_.back();
    added.state = within_volume ? KOLVEX_STATE_UNKNOWN_FOUND : KOLVEX_STATE_NOT_RECOVERABLE;
    added.state_known = true;
    added.modified = modified;
    // The file it belongs to may be listed again later: the name goes
    // by this record's place in the list.
    stream_names_[uint32_t(files_.size() - 1)] = std::move(stream_name);
}

int NtfsUndelete::GetFoundFilesCount() {
    if (IsBusy()) return 0;
    return int(files_.size());
}

bool NtfsUndelete::UpdateFileFirstClusterData() { return false; }

int NtfsUndelete::GetFileInfo(uint32_t index, FoundFileInfo* info) {
    if (!AcceptsInfoRequest(index, info, files_.size())) return 0;
    FoundFile& file = files_[index];
    int result = 0;
    if (info->request & KOLVEX_INFO_NAMES) {
        file.FillNames(*info);
        // The narrow path stays empty, as NTFS always listed it.
        info->path_wide = folders_.wide(folder_of_[index]).c_str();
        result |= KOLVEX_INFO_NAMES;
    }
    if (info->request & KOLVEX_INFO_EXIF) {
        // A named stream's data is not the file's: its EXIF would be.
        const bool eligible = !stream_names_.count(index) &&
                              (HasJpegExtension(file.long_name) ||
                               (file.extension.empty() && file.long_name.empty()));
        result |= AnswerExif(file, *info, eligible, [&]() -> std::unique_ptr<Stream> {
            return drive_.OpenRecordReader(file.first_cluster);
        });
    }
    if (info->request & KOLVEX_INFO_STATE) {
        info->state = StateOf(index);
        result |= KOLVEX_INFO_STATE;
    }
    return result;
}

uint8_t NtfsUndelete::StateOf(uint32_t index) {
    FoundFile& file = files_[index];
    if (file.state_known) return file.state;
    file.state_known = true;
    if (compressed_.count(index)) {
        bool damaged = false;
        if (drive_.CheckCompressedRecord(file.first_cluster, damaged) != 0 || damaged)
            file.state = KOLVEX_STATE_PARTIAL;
        return file.state;
    }
    // A named stream's bytes are not of the file's format; a file whose
    // bytes could not tell is not worth reading its record again.
    if (stream_names_.count(index) || !BytesCanTell(file)) return file.state;
    std::unique_ptr<MFTRecordReader> reader = drive_.OpenRecordReader(file.first_cluster);
    if (!reader) return file.state;
    StreamSource source(*reader, std::min(reader->available(), file.size));
    if (!BytesConfirm(file, source)) file.state = KOLVEX_STATE_PARTIAL;
    return file.state;
}

bool NtfsUndelete::RestoreErasedFile(uint32_t index, const char16_t* target) {
    if (!AcceptsRestoreRequest(index, target, files_.size())) return false;
    if (beyond_volume_.count(index)) {
        SetLastError(KOLVEX_ERROR_FILE_CORRUPT);
        return false;
    }
    const bool whole = RestoresWhole(StateOf(index));
    RestoreTarget out;
    if (!out.Open(Utf16ToUtf8(target))) return false;
    const auto stream = stream_names_.find(index);
    const uint32_t error =
            stream == stream_names_.end()
                    ? drive_.RestoreRecord(files_[index].first_cluster, out)
                    : RestoreNamedStream(drive_, handle_, files_[index].first_cluster,
                                         stream->second, out);
    if (error) {
        // Only what was restored in order stays, not the length the record
        // claims; the caller decides whether to keep it.
        (void)out.SetSize(int64_t(out.written_end()));
        out.Close();
        SetLastError(error);
        return false;
    }
    if (!whole) {
        out.Close();
        SetLastErrorAt(KOLVEX_ERROR_FILE_CORRUPT, kNotWholeStep);
        return false;
    }
    out.SetModificationTime(files_[index].modified);
    return out.Close();
}

}  // namespace kolvex
