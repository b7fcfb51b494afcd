// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/zip_plugin.h"

#include <algorithm>
#include <cstring>

#include "recognisers/read_window.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

// The local header's signature, also handed to the Plugin base by ZipPlugin's constructor.
constexpr std::string_view kLocalHeader = "PK\x03\x04"sv;
constexpr uint8_t kCentralHeader[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr uint8_t kEndRecord[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr uint8_t kDataDescriptor[4] = {0x50, 0x4B, 0x07, 0x08};
constexpr uint8_t kZip64EndRecord[4] = {0x50, 0x4B, 0x06, 0x06};
constexpr uint8_t kZip64Locator[4] = {0x50, 0x4B, 0x06, 0x07};
constexpr uint32_t kZip64EndRecordFixed = 12;  // signature and the record's own size
constexpr uint32_t kZip64LocatorSize = 20;
// Signature, CRC-32 and two 8-byte sizes; the plain descriptor's 16 bytes carry 4-byte sizes
// instead.
constexpr uint32_t kZip64DataDescriptorSize = 24;
// Tag of the ZIP64 extended-information field inside an entry's extra field.
constexpr uint16_t kZip64ExtraTag = 0x0001;
// A 32-bit size holding this value says that the real size is kept elsewhere.
constexpr uint32_t kSizeInZip64Extra = 0xFFFFFFFF;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kDataDescriptorSize = 16;
// Bit 3 of the general-purpose flags: the sizes follow the data in a descriptor.
constexpr uint16_t kHasDataDescriptor = 0x08;
// How far past a local header the walk looks for its data descriptor.
constexpr uint64_t kDescriptorSearchSpan = 20971520;
// Bytes searched per read; the search buffer holds 3 more, so a signature starting at a chunk's
// last candidate is read whole.
constexpr size_t kSearchChunk = 65536;

// Record kinds that Classify tells apart by their four-byte signature; Other covers both unknown
// signatures and failed reads.
enum class Record {
    None,
    Local,
    Central,
    Zip64End,
    Zip64Locator,
    End,
    Other
};

// length must equal the name's byte count, because it is compared with the header's name length
// before any name bytes are read.
struct OpenXmlPart {
    const char* name;
    uint32_t length;
    const char* subtype;
};

constexpr OpenXmlPart kParts[] = {
    {"word/document.xml", 17, "docx"},
    {"xl/workbook.xml", 15, "xlsx"},
    {"ppt/presentation.xml", 20, "pptx"},
};

// OpenDocument and EPUB files name their type in a first entry "mimetype",
// stored uncompressed.
struct MimeType {
    std::string_view type;
    const char* subtype;
};

constexpr MimeType kMimeTypes[] = {
    {"application/vnd.oasis.opendocument.text"sv, "odt"},
    {"application/vnd.oasis.opendocument.spreadsheet"sv, "ods"},
    {"application/vnd.oasis.opendocument.presentation"sv, "odp"},
    {"application/epub+zip"sv, "epub"},
};
constexpr std::string_view kMimeTypeName = "mimetype"sv;
// Bound on the stored mimetype value; it also sizes the buffer in NameByMimeType.
constexpr size_t kLongestMimeType = 64;

}  // namespace

class ZipPlugin::Walk {
public:
    // cluster_size: local headers the walk meets at a cluster's start are
    // kept in `passed`.
    Walk(ZipPlugin& plugin, ReadWindow& window, VolumeReader& reader, uint32_t cluster_size,
         std::vector<uint64_t>& passed)
        : plugin_(plugin), window_(window), reader_(reader), cluster_size_(cluster_size),
          passed_(passed) {}

    // The archive's length, or 0 when no complete archive starts here.
    uint64_t Run() {
        // previous enforces the order: local entries, then central headers, an optional ZIP64 end
        // record and locator, then the end record; any other order returns 0. A central header
        // needs a local entry or central header before it, so an archive without local entries is
        // never accepted.
        Record previous = Record::None;
        for (;;) {
            const Record record = Classify();
            switch (record) {
                case Record::Local:
                    // offset counts from where the walk began, position is the volume's; a local
                    // header a whole number of clusters in is one that a later candidate could
                    // start at.
                    if (const uint64_t at = window_.offset(); at != 0 && at % cluster_size_ == 0)
                        passed_.push_back(window_.position());
                    if (!SkipLocalEntry() || previous == Record::Central) return 0;
                    break;
                case Record::Central: {
                    if (previous != Record::Local && previous != Record::Central) return 0;
                    uint8_t header[kCentralHeaderSize];
                    if (!window_.read(header, sizeof header)) return 0;
                    const ByteView view(header, sizeof header);
                    // The name, extra and comment lengths at 28, 30 and 32 give the variable part
                    // after the fixed 46 bytes.
                    const uint64_t rest = uint64_t(view.le16(28)) + view.le16(30) + view.le16(32);
                    if (!window_.skip(int64_t(rest))) return 0;
                    break;
                }
                case Record::Zip64End: {
                    if (previous != Record::Central) return 0;
                    uint8_t fixed[kZip64EndRecordFixed];
                    if (!window_.read(fixed, sizeof fixed)) return 0;
                    const uint64_t rest = ByteView(fixed, sizeof fixed).le64(4);
                    // The record's size field is unsigned; values above INT64_MAX are refused
                    // because skip takes a signed count.
                    if (rest > uint64_t(INT64_MAX) || !window_.skip(int64_t(rest))) return 0;
                    break;
                }
                case Record::Zip64Locator: {
                    if (previous != Record::Zip64End) return 0;
                    if (!window_.skip(kZip64LocatorSize)) return 0;
                    break;
                }
                case Record::End: {
                    if (previous != Record::Central && previous != Record::Zip64Locator) return 0;
                    uint8_t record_bytes[kEndRecordSize];
                    if (!window_.read(record_bytes, sizeof record_bytes)) return 0;
                    // The comment is stepped over without asking the window.
                    reader_.Seek(ByteView(record_bytes, sizeof record_bytes).le16(20), 1);
                    return window_.offset();
                }
                default:
                    return 0;
            }
            previous = record;
        }
    }

private:
    Record Classify() {
        uint8_t signature[4];
        // The step back lets each case read its record from the signature on; a failed read
        // classifies as Other, which ends the walk with 0.
        if (!window_.read(signature, sizeof signature)) return Record::Other;
        window_.skip(-4);
        if (std::memcmp(signature, kCentralHeader, 4) == 0) return Record::Central;
        if (std::memcmp(signature, kLocalHeader.data(), 4) == 0) return Record::Local;
        if (std::memcmp(signature, kEndRecord, 4) == 0) return Record::End;
        if (std::memcmp(signature, kZip64EndRecord, 4) == 0) return Record::Zip64End;
        if (std::memcmp(signature, kZip64Locator, 4) == 0) return Record::Zip64Locator;
        return Record::Other;
    }

    bool SkipLocalEntry() {
        uint8_t header[kLocalHeaderSize];
        if (!window_.read(header, sizeof header)) return false;
        const ByteView view(header, sizeof header);
        // As the ZIP format lays them out: flags at 6, compressed size at 18, uncompressed size at
        // 22, and the name and extra lengths at 26 and 28.
        const uint16_t name_length = view.le16(26);
        const uint16_t extra_length = view.le16(28);
        uint64_t compressed = view.le32(18);
        // Sizes too large for the header (or written before they were known)
        // are in the ZIP64 extra field; their entries have larger descriptors.
        bool zip64 = false;
        const bool sizes_elsewhere = compressed == kSizeInZip64Extra ||
                                     view.le32(22) == kSizeInZip64Extra ||
                                     (view.le16(6) & kHasDataDescriptor);
        if (extra_length != 0 && sizes_elsewhere) {
            // The extra field follows the name; afterwards the reader is put back at the name,
            // where OnLocalEntry expects it.
            const uint64_t at = window_.position();
            if (!window_.skip(name_length)) return false;
            std::vector<uint8_t> extra(extra_length);
            const bool read = window_.read(extra.data(), extra_length);
            reader_.Seek(int64_t(at), 0);
            if (!read) return false;
            const ByteView fields(extra.data(), extra_length);
            for (size_t o = 0; o + 4 <= extra_length;) {
                const uint16_t tag = fields.le16(o);
                const uint16_t length = fields.le16(o + 2);
                // A field claiming more bytes than remain ends the parse, leaving the header's
                // sizes as they are.
                if (o + 4 + length > extra_length) break;
                if (tag == kZip64ExtraTag) {
                    zip64 = true;
                    size_t f = o + 4;
                    // Example: with both sizes at 0xFFFFFFFF the compressed size is the field's
                    // bytes 8 to 15; with only the compressed one, bytes 0 to 7.
                    if (view.le32(22) == kSizeInZip64Extra) f += 8;  // uncompressed size first
                    if (compressed == kSizeInZip64Extra && f + 8 <= o + 4 + length)
                        compressed = fields.le64(f);
                    break;
                }
                o += 4 + size_t(length);
            }
        }
        const bool descriptor = view.le16(6) & kHasDataDescriptor;
        // An entry whose compressed size is marked as kept elsewhere, with neither a ZIP64 field
        // nor a descriptor, cannot be measured.
        if (compressed == kSizeInZip64Extra && !zip64 && !descriptor) return false;
        if (descriptor) compressed = 0;  // the data is measured by its descriptor
        const uint64_t rest = uint64_t(name_length) + extra_length + compressed;
        const uint64_t here = window_.position();
        // The check is written as a subtraction so a huge rest cannot overflow the sum; the entry
        // must end within the window's limit.
        if (here > window_.limit() || rest > window_.limit() - here) return false;
        // Called before any skip, while the reader still stands at the name.
        plugin_.OnLocalEntry(reader_, view);
        if (!descriptor) return window_.skip(int64_t(rest));
        // A ZIP64 field makes the descriptor's sizes 8 bytes each.
        return FindDataDescriptor(zip64 ? kZip64DataDescriptorSize : kDataDescriptorSize);
    }

    // Looks for the descriptor's signature from the byte after the local
    // header on, in chunks; the first one found ends the entry. Bytes an
    // earlier search found free of the signature are not searched again: a
    // local header in every cluster would otherwise search the same span
    // from each.
    bool FindDataDescriptor(uint32_t descriptor_size) {
        const uint64_t from = window_.position();
        // Candidates stop where a descriptor of this size would run past the search span or the
        // window's limit.
        const uint64_t end = std::min(from + kDescriptorSearchSpan, window_.limit());
        if (end < descriptor_size) return false;
        const uint64_t last = end - descriptor_size;  // last candidate position
        std::vector<uint8_t>& buffer = plugin_.search_buffer_;
        // Half the reader's capacity, at least 16, and no more than the buffer allows; for
        // example, a 1 MiB capacity gives 65536.
        const size_t chunk =
            std::min<uint64_t>(buffer.size() - 3, std::max<uint64_t>(reader_.capacity() / 2, 16));
        uint64_t p = from;
        // Bytes that an earlier search found free of the signature are skipped when this search
        // starts inside them.
        if (p >= plugin_.clean_from_ && p < plugin_.clean_to_) p = plugin_.clean_to_;
        // Searched from `from` to p: no signature starts there.
        const auto searched_to = [&](uint64_t to) {
            // The clean range grows when this search began inside it or at its end; otherwise it
            // is replaced, so only one contiguous range is remembered.
            if (from >= plugin_.clean_from_ && from <= plugin_.clean_to_)
                plugin_.clean_to_ = std::max(plugin_.clean_to_, to);
            else
                plugin_.clean_from_ = from, plugin_.clean_to_ = to;
        };
        while (p <= last) {
            const uint64_t candidates = std::min<uint64_t>(last - p + 1, chunk);
            reader_.Seek(int64_t(p), 0);
            uint32_t got = 0;
            // Asking for candidates + 3 bytes makes the signature at the last candidate whole.
            reader_.Read(buffer.data(), uint32_t(candidates + 3), &got, false);
            const uint64_t readable = got >= 4 ? got - 3 : 0;
            const uint64_t searched = std::min(readable, candidates);
            if (searched != 0) {
                // A hit at or past searched lies beyond this chunk's candidates; the next chunk
                // begins at p + candidates and finds it again.
                const void* hit = memmem(buffer.data(), searched + 3, kDataDescriptor, 4);
                if (hit) {
                    const uint64_t at = uint64_t(static_cast<const uint8_t*>(hit) - buffer.data());
                    if (at < searched) {
                        searched_to(p + at);
                        reader_.Seek(int64_t(p + at), 0);
                        uint8_t descriptor[kZip64DataDescriptorSize];
                        // The descriptor is read through the window, so the walk's next Classify
                        // starts after it.
                        return window_.read(descriptor, descriptor_size);
                    }
                }
            }
            searched_to(p + searched);
            if (readable < candidates) return false;  // a read came up short
            p += candidates;
        }
        // No signature within the span or before the limit: the entry, and with it the walk,
        // fails.
        return false;
    }

    ZipPlugin& plugin_;
    ReadWindow& window_;
    VolumeReader& reader_;
    uint32_t cluster_size_;
    std::vector<uint64_t>& passed_;
};

// The search buffer holds one chunk plus the 3 bytes a signature may run over it.
ZipPlugin::ZipPlugin(ScanCallback callback, intptr_t user, int32_t kind)
    : Plugin(callback, user, kind, kLocalHeader), search_buffer_(kSearchChunk + 3) {}

void ZipPlugin::OnLocalEntry(VolumeReader&, ByteView) {}

bool ZipPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    uint64_t size;
    {
        ReadWindow window(context);
        // A walk from a local header an earlier fruitless walk passed at a
        // cluster's start goes the same way to the same end: a chain of
        // entries without a central directory is walked once, not once from
        // every cluster of it.
        const uint64_t here = window.position();
        // Recorded positions below this candidate are passed over for good, since next_fruitless_
        // never moves back.
        while (next_fruitless_ < fruitless_.size() && fruitless_[next_fruitless_] < here)
            ++next_fruitless_;
        // A position that the last fruitless walk passed is answered true at once, without walking
        // or reporting.
        if (next_fruitless_ < fruitless_.size() && fruitless_[next_fruitless_] == here) return true;
        passed_.clear();
        Walk walk(*this, window, context.reader, context.cluster_size, passed_);
        size = walk.Run();
        // Only a walk that failed after meeting such headers replaces the list; a failure without
        // any keeps the previous list.
        if (size == 0 && !passed_.empty()) {
            fruitless_.swap(passed_);
            next_fruitless_ = 0;
        }
    }
    // The window's scope ends before Report, which also receives a size of 0.
    return Report(context, result, size, "zip", kind::kZipAnnounced);
}

// The base's callback is Forward with this plugin as its user value, so every announcement passes
// through Forward to the scan's own callback.
OpenXmlPlugin::OpenXmlPlugin(ScanCallback callback, intptr_t user)
    : ZipPlugin(&OpenXmlPlugin::Forward, reinterpret_cast<intptr_t>(this), kind::kZipRecorded),
      scan_callback_(callback),
      scan_user_(user) {}

bool OpenXmlPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    // Per-candidate state: the type and entry count start over so that nothing carries over from a
    // previous archive.
    subtype_ = nullptr;
    entries_ = 0;
    const bool go_on = ZipPlugin::RecognizeCandidate(context, result);
    // The detected type replaces the extension only for an archive that was actually sized.
    if (go_on && result.size != 0 && subtype_) result.extension = subtype_;
    return go_on;
}

void OpenXmlPlugin::OnLocalEntry(VolumeReader& reader, ByteView header) {
    const uint16_t name_length = header.le16(26);
    // Only the walk's first entry is checked for a mimetype.
    if (entries_++ == 0) NameByMimeType(reader, header);
    // A part matched in a later entry overwrites the type, including one named by the mimetype
    // entry.
    for (const OpenXmlPart& part : kParts) {
        if (name_length != part.length) continue;
        // 32 bytes hold the longest part name, which is 20 bytes.
        char name[32];
        uint32_t got = 0;
        const uint64_t at = reader.Tell();
        const bool ok = reader.Read(name, part.length, &got, false);
        // The reader goes back to the name, as OnLocalEntry's contract requires.
        reader.Seek(int64_t(at), 0);
        if (ok && got == part.length && std::memcmp(name, part.name, part.length) == 0) {
            subtype_ = part.subtype;
            return;
        }
    }
}

void OpenXmlPlugin::NameByMimeType(VolumeReader& reader, ByteView header) {
    const uint16_t name_length = header.le16(26), extra_length = header.le16(28);
    const uint32_t length = header.le32(18);
    // The value must be stored (method 0 at offset 8), named by 8 bytes, at most 64 bytes long,
    // with equal compressed and uncompressed sizes.
    if (header.le16(8) != 0 || name_length != kMimeTypeName.size() || length > kLongestMimeType ||
        length != header.le32(22))
        return;
    char bytes[kMimeTypeName.size() + kLongestMimeType];
    uint32_t got = 0;
    const uint64_t at = reader.Tell();
    bool ok = reader.Read(bytes, name_length, &got, false) && got == name_length;
    // The extra field lies between the name and the value and is stepped over from the current
    // position.
    if (ok && extra_length != 0) reader.Seek(extra_length, 1);
    ok = ok && reader.Read(bytes + name_length, length, &got, false) && got == length;
    reader.Seek(int64_t(at), 0);
    if (!ok || std::string_view(bytes, name_length) != kMimeTypeName) return;
    // Example: a stored 20-byte value "application/epub+zip" gives the subtype epub.
    const std::string_view type(bytes + name_length, length);
    for (const MimeType& known : kMimeTypes)
        if (type == known.type) subtype_ = known.subtype;
}

uint8_t OpenXmlPlugin::Forward(void* object, const char* extension, int32_t kind, uint32_t size_low,
                               uint32_t size_high, int32_t found_count, uint32_t cluster,
                               uint32_t cluster_bound, intptr_t self) {
    // self is the plugin that the constructor registered as the base's user value.
    const auto* plugin = reinterpret_cast<const OpenXmlPlugin*>(self);
    // Without a scan callback the announcement is dropped and 1 is returned.
    if (!plugin->scan_callback_) return 1;
    // The detected type, when there is one, replaces the extension the base passed.
    return plugin->scan_callback_(object, plugin->subtype_ ? plugin->subtype_ : extension, kind,
                                  size_low, size_high, found_count, cluster, cluster_bound,
                                  plugin->scan_user_);
}

}  // namespace kolvex
