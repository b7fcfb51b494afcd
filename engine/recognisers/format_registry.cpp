// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/format_registry.h"

#include <algorithm>
#include <string>
#include <vector>

#include "recognisers/bmp_plugin.h"
#include "recognisers/boot_sector_plugin.h"
#include "recognisers/decoded_images.h"
#include "recognisers/marker_formats.h"
#include "recognisers/matroska_plugin.h"
#include "recognisers/measured_plugin.h"
#include "recognisers/mp3_plugin.h"
#include "recognisers/mp4_plugin.h"
#include "recognisers/mpeg_ps_plugin.h"
#include "recognisers/ms_cbf_plugin.h"
#include "recognisers/png_plugin.h"
#include "recognisers/psd_plugin.h"
#include "recognisers/rar_plugin.h"
#include "recognisers/riff_plugin.h"
#include "recognisers/seven_zip_plugin.h"
#include "recognisers/text_plugin.h"
#include "recognisers/zip_plugin.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

}  // namespace

// The measurers of the formats that need no recogniser class, each in its file.
uint64_t MeasureWebp(const ClusterContext&, Measure&);
// As MeasureFlac and MeasureFlv show, a measurer returns the file's length in bytes from the
// context's cluster, 0 when it finds none, and sets measure.walked to how far it read. TablePlugin
// passes that length on to Report.
uint64_t MeasureOgg(const ClusterContext&, Measure&);
uint64_t MeasureSqlite(const ClusterContext&, Measure&);
uint64_t MeasureFlac(const ClusterContext&, Measure&);
uint64_t MeasureIco(const ClusterContext&, Measure&);
uint64_t MeasureTar(const ClusterContext&, Measure&);
uint64_t MeasureGzip(const ClusterContext&, Measure&);
uint64_t MeasureBzip2(const ClusterContext&, Measure&);
uint64_t MeasureXz(const ClusterContext&, Measure&);
uint64_t MeasureTiffRaw(const ClusterContext&, Measure&);
uint64_t MeasureRaf(const ClusterContext&, Measure&);
uint64_t MeasureCrw(const ClusterContext&, Measure&);
uint64_t MeasureJpeg2000(const ClusterContext&, Measure&);
uint64_t MeasureAsf(const ClusterContext&, Measure&);
uint64_t MeasureFlv(const ClusterContext&, Measure&);
uint64_t MeasureAmr(const ClusterContext&, Measure&);

namespace {

// Builds the recogniser class with the scan's callback and user value. An entry stores Make<Class>
// as its recogniser, and MakeRecogniser calls it once for each plugin it builds.
template <typename Recogniser>
std::unique_ptr<Plugin> Make(ScanCallback callback, intptr_t user) {
    return std::make_unique<Recogniser>(callback, user);
}

using G = FormatGroup;
using P = PreviewKind;
using J = Joiner;

// Signatures shared by several entries. Each entry naming one gets its own row in the file-type
// table, so ZIP, the ZIP-based document entries and EPUB all match the same bytes and differ only
// in their extensions; the RIFF, compound-document and ASF entries share theirs the same way.
constexpr Signature kRiff = Sig("RIFF"sv);
constexpr Signature kZip = Sig("PK\x03\x04"sv);
constexpr Signature kOle = Sig("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv);
constexpr Signature kAsf = Sig("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv);

// The order is the order of the questions: for each cluster the first
// recogniser that reports a file (or is told to stop) ends the questioning.
// An entry without a recogniser or measurer is measured by an earlier
// entry's recogniser, or only names files a file system holds. The text
// recogniser comes last: text is only what no format claims.
constexpr FormatEntry kFormats[] = {
    {.name = "JPEG", .extensions = "JPG JPE JPEG JFIF", .kind = kind::kImage, .group = G::Images,
     .family = "jpeg", .icon = "jpg", .preview = P::Picture,
     .signatures = {Sig("\xFF\xD8\xFF"sv)}, .recogniser = Make<GdiPlusPlugin>,
     .images_only = true, .join = J::JpegGap},
    {.name = "TIFF", .extensions = "TIF TIFF", .kind = kind::kImage, .group = G::Images,
     .family = "tiff", .icon = "tif", .preview = P::Picture,
     .signatures = {Sig("II*\x00"sv), Sig("MM\x00*"sv)}},
    {.name = "DNG", .extensions = "DNG", .kind = kind::kImage, .group = G::Images,
     .family = "raw", .preview = P::Raw},
    {.name = "GIF", .extensions = "GIF", .kind = kind::kImage, .group = G::Images,
     .family = "gif", .icon = "gif", .preview = P::Picture,
     .signatures = {Sig("GIF89a"sv), Sig("GIF87a"sv)}},
    {.name = "Partition", .extensions = "PARTITION", .kind = kind::kPartition, .group = G::Other,
     .recogniser = Make<BootSectorPlugin>, .images_only = true},
    {.name = "AVI", .extensions = "AVI", .kind = kind::kRiff, .group = G::Multimedia,
     .family = "avi", .icon = "avi", .preview = P::Video, .signatures = {kRiff},
     .recogniser = Make<RiffPlugin>},
    {.name = "WAVE", .extensions = "WAV", .kind = kind::kRiff, .group = G::Multimedia,
     .icon = "mp3", .preview = P::Audio, .signatures = {kRiff}},
    {.name = "RIFF", .extensions = "RMI RDI MMP PAL ANI BND DXR", .kind = kind::kRiff,
     .group = G::Other, .signatures = {kRiff}},
    {.name = "ZIP", .extensions = "ZIP APK JAR", .kind = kind::kZipRecorded, .group = G::Archives,
     .family = "zip", .icon = "zip", .signatures = {kZip}, .recogniser = Make<OpenXmlPlugin>},
    {.name = "Word document", .extensions = "DOCX DOTX DOCM", .kind = kind::kZipRecorded,
     .group = G::Documents, .family = "doc", .icon = "doc", .signatures = {kZip}},
    {.name = "Excel workbook", .extensions = "XLSX XLTX XLSM", .kind = kind::kZipRecorded,
     .group = G::Documents, .family = "xls", .icon = "xls", .signatures = {kZip}},
    {.name = "PowerPoint presentation", .extensions = "PPTX POTX PPSX", .kind = kind::kZipRecorded,
     .group = G::Documents, .family = "ppt", .icon = "ppt", .signatures = {kZip}},
    {.name = "RAR", .extensions = "RAR", .kind = kind::kRar, .group = G::Archives, .icon = "zip",
     .signatures = {Sig("Rar!\x1A\x07\x00"sv), Sig("Rar!\x1A\x07\x01\x00"sv)},
     .recogniser = Make<RarPlugin>},
    {.name = "Word 97 document", .extensions = "DOC DOT", .kind = kind::kCompoundDocument,
     .group = G::Documents, .family = "doc", .icon = "doc", .signatures = {kOle},
     .recogniser = Make<MsCbfPlugin>},
    {.name = "Excel 97 workbook", .extensions = "XLS XLT", .kind = kind::kCompoundDocument,
     .group = G::Documents, .family = "xls", .icon = "xls", .signatures = {kOle}},
    {.name = "PowerPoint 97 presentation", .extensions = "PPT PPS POT",
     .kind = kind::kCompoundDocument, .group = G::Documents, .family = "ppt", .icon = "ppt",
     .signatures = {kOle}},
    {.name = "MP3", .extensions = "MP3", .kind = kind::kMp3, .group = G::Multimedia,
     .family = "mp3", .icon = "mp3", .preview = P::Audio,
     .signatures = {Sig("\xFF"sv), Sig("ID3"sv)}, .recogniser = Make<Mp3Plugin>},
    {.name = "MP4", .extensions = "MP4 M4V", .kind = kind::kMp4, .group = G::Multimedia,
     .family = "mp4", .icon = "mp4", .preview = P::Video, .recogniser = Make<Mp4Plugin>},
    {.name = "QuickTime", .extensions = "MOV QT", .kind = kind::kMp4, .group = G::Multimedia,
     .icon = "mp4", .preview = P::Video},
    {.name = "3GPP", .extensions = "3GP 3G2", .kind = kind::kMp4, .group = G::Multimedia,
     .icon = "mp4", .preview = P::Video},
    {.name = "HEIF", .extensions = "HEIC HEIF", .kind = kind::kMp4, .group = G::Images},
    {.name = "AVIF", .extensions = "AVIF", .kind = kind::kMp4, .group = G::Images},
    {.name = "MPEG-4 audio", .extensions = "M4A M4B", .kind = kind::kMp4, .group = G::Multimedia,
     .icon = "mp3", .preview = P::Audio},
    {.name = "Canon CR3", .extensions = "CR3", .kind = kind::kMp4, .group = G::Images,
     .family = "raw", .preview = P::Raw},
    {.name = "Matroska", .extensions = "MKV", .kind = kind::kMatroska, .group = G::Multimedia,
     .family = "mkv", .icon = "mkv", .preview = P::Video,
     .signatures = {Sig("\x1A\x45\xDF\xA3"sv)}, .recogniser = Make<MatroskaPlugin>},
    {.name = "7z", .extensions = "7Z", .kind = kind::kSevenZip, .group = G::Archives,
     .family = "7z", .icon = "7z", .signatures = {Sig("7z\xBC\xAF\x27\x1C"sv)},
     .recogniser = Make<SevenZipPlugin>},
    {.name = "PDF", .extensions = "PDF", .kind = kind::kPdf, .group = G::Documents,
     .family = "pdf", .icon = "pdf", .signatures = {Sig("%PDF-1."sv)},
     .recogniser = Make<BeginEngPlugin>, .join = J::PdfGap},
    {.name = "HTML", .extensions = "HTML HTM", .kind = kind::kHtml, .group = G::Other,
     .family = "html", .icon = "htm", .join = J::TextGap},
    {.name = "RTF", .extensions = "RTF", .kind = kind::kRtf, .group = G::Documents,
     .family = "rtf", .icon = "rtf"},
    {.name = "XML", .extensions = "XML", .kind = kind::kXml, .group = G::Other, .family = "xml",
     .icon = "xml"},
    {.name = "MPEG", .extensions = "MPG MPEG", .kind = kind::kMpegVideo, .group = G::Multimedia,
     .preview = P::Video,
     .signatures = {Sig("\x00\x00\x01\xBA"sv), Sig("\x00\x00\x01\xB3"sv), Sig("\x47"sv)},
     .recogniser = Make<MpegPsPlugin>, .join = J::StreamGap},
    {.name = "MPEG transport stream", .extensions = "M2TS MTS TS", .kind = kind::kMpegVideo,
     .group = G::Multimedia, .preview = P::Video,
     .signatures = {Sig({4, "\x47"sv}, {196, "\x47"sv})}},
    {.name = "BMP", .extensions = "BMP DIB RLE", .kind = kind::kBmp, .group = G::Images,
     .family = "bmp", .icon = "bmp", .preview = P::Picture,
     .signatures = {Sig({0, "BM"sv}, {6, "\x00\x00\x00\x00"sv})},
     .recogniser = Make<BmpPlugin>, .images_only = true},
    {.name = "PNG", .extensions = "PNG", .kind = kind::kPng, .group = G::Images, .family = "png",
     .icon = "png", .preview = P::Picture, .signatures = {Sig("\x89PNG\r\n\x1A\n"sv)},
     .recogniser = Make<PngPlugin>, .images_only = true},
    {.name = "Photoshop", .extensions = "PSD", .kind = kind::kPsdInTable, .group = G::Images,
     .family = "psd", .icon = "psd", .preview = P::Picture, .signatures = {Sig("8BPS"sv)},
     .recogniser = Make<PsdPlugin>, .images_only = true},
    // Kind codes from 21 on are those of formats measured by their entry.
    {.name = "WebP", .extensions = "WEBP", .kind = 21, .group = G::Images, .preview = P::Picture,
     .signatures = {Sig({0, "RIFF"sv}, {8, "WEBP"sv})}, .measure = MeasureWebp},
    {.name = "Ogg", .extensions = "OGG OGA", .kind = 22, .group = G::Multimedia, .icon = "mp3",
     .preview = P::Audio, .signatures = {Sig("OggS\x00"sv)}, .measure = MeasureOgg},
    {.name = "Opus", .extensions = "OPUS", .kind = 22, .group = G::Multimedia, .icon = "mp3",
     .preview = P::Audio, .signatures = {Sig("OggS\x00"sv)}},
    {.name = "FLAC", .extensions = "FLAC", .kind = 24, .group = G::Multimedia, .icon = "mp3",
     .preview = P::Audio, .signatures = {Sig("fLaC"sv)}, .measure = MeasureFlac},
    {.name = "Icon", .extensions = "ICO CUR", .kind = 25, .group = G::Images, .preview = P::Picture,
     .signatures = {Sig("\x00\x00\x01\x00"sv), Sig("\x00\x00\x02\x00"sv)}, .measure = MeasureIco},
    {.name = "SQLite", .extensions = "SQLITE DB SQLITE3", .kind = 23, .group = G::Other,
     .signatures = {Sig("SQLite format 3\x00"sv)}, .measure = MeasureSqlite},
    {.name = "tar", .extensions = "TAR", .kind = 26, .group = G::Archives, .icon = "zip",
     .signatures = {Sig({257, "ustar"sv}, {})}, .measure = MeasureTar},
    {.name = "gzip", .extensions = "GZ TGZ", .kind = 27, .group = G::Archives,
     .icon = "zip", .signatures = {Sig("\x1F\x8B\x08"sv)}, .measure = MeasureGzip},
    {.name = "bzip2", .extensions = "BZ2 TBZ2", .kind = 28, .group = G::Archives, .icon = "zip",
     .signatures = {Sig({0, "BZh"sv}, {4, "\x31\x41\x59\x26\x53\x59"sv}),
                    Sig({0, "BZh"sv}, {4, "\x17\x72\x45\x38\x50\x90"sv})},
     .measure = MeasureBzip2},
    {.name = "xz", .extensions = "XZ TXZ", .kind = 29, .group = G::Archives, .icon = "zip",
     .signatures = {Sig("\xFD\x37\x7A\x58\x5A\x00"sv)}, .measure = MeasureXz},
    {.name = "Fujifilm RAF", .extensions = "RAF", .kind = 30, .group = G::Images, .family = "raw",
     .preview = P::Raw, .signatures = {Sig("FUJIFILMCCD-RAW "sv)}, .measure = MeasureRaf},
    {.name = "Canon CRW", .extensions = "CRW", .kind = 31, .group = G::Images, .family = "raw",
     .preview = P::Raw, .signatures = {Sig("II\x1A\x00\x00\x00HEAPCCDR"sv)}, .measure = MeasureCrw},
    {.name = "JPEG 2000", .extensions = "JP2 J2K J2C JPF JPX", .kind = 32, .group = G::Images,
     .signatures = {Sig("\x00\x00\x00\x0CjP  \r\n\x87\n"sv), Sig("\xFF\x4F\xFF\x51"sv)},
     .measure = MeasureJpeg2000},
    {.name = "Panasonic RW2", .extensions = "RW2", .kind = 33, .group = G::Images, .family = "raw",
     .preview = P::Raw, .signatures = {Sig("IIU\x00"sv)}, .measure = MeasureTiffRaw},
    {.name = "Olympus ORF", .extensions = "ORF", .kind = 34, .group = G::Images, .family = "raw",
     .preview = P::Raw, .signatures = {Sig("IIRO"sv), Sig("IIRS"sv), Sig("MMOR"sv)},
     .measure = MeasureTiffRaw},
    // The measurer names WMA or WMV by the streams the header describes.
    {.name = "ASF", .extensions = "ASF", .kind = 35, .group = G::Multimedia, .preview = P::Video,
     .signatures = {kAsf}, .measure = MeasureAsf},
    {.name = "Windows Media audio", .extensions = "WMA", .kind = 35, .group = G::Multimedia,
     .icon = "mp3", .preview = P::Audio, .signatures = {kAsf}},
    {.name = "Windows Media video", .extensions = "WMV", .kind = 35, .group = G::Multimedia,
     .preview = P::Video, .signatures = {kAsf}},
    {.name = "Flash video", .extensions = "FLV", .kind = 36, .group = G::Multimedia,
     .preview = P::Video, .signatures = {Sig("FLV\x01"sv)}, .measure = MeasureFlv},
    {.name = "AMR", .extensions = "AMR", .kind = 37, .group = G::Multimedia, .icon = "mp3",
     .preview = P::Audio, .signatures = {Sig("#!AMR\n"sv), Sig("#!AMR-WB\n"sv)},
     .measure = MeasureAmr},
    // Named by their content; measured by the Matroska, ZIP and XML recognisers.
    {.name = "WebM", .extensions = "WEBM", .kind = kind::kMatroska, .group = G::Multimedia,
     .icon = "mkv", .preview = P::Video},
    {.name = "OpenDocument text", .extensions = "ODT", .kind = kind::kZipRecorded,
     .group = G::Documents, .icon = "doc", .signatures = {kZip}},
    {.name = "OpenDocument spreadsheet", .extensions = "ODS", .kind = kind::kZipRecorded,
     .group = G::Documents, .icon = "xls", .signatures = {kZip}},
    {.name = "OpenDocument presentation", .extensions = "ODP", .kind = kind::kZipRecorded,
     .group = G::Documents, .icon = "ppt", .signatures = {kZip}},
    {.name = "EPUB", .extensions = "EPUB", .kind = kind::kZipRecorded, .group = G::Documents,
     .signatures = {kZip}},
    {.name = "SVG", .extensions = "SVG", .kind = kind::kXml, .group = G::Images,
     .preview = P::Picture},
    {.name = "Camera RAW", .extensions = "X3F 3FR ARW BAY CR2 DCR ERF KDC MEF MRW NEF NRW "
                                         "PEF PTX R3D RAW RWL SR2 SRF SRW",
     .kind = kind::kNone, .group = G::Images, .family = "raw", .preview = P::Raw},
    {.name = "PHP", .extensions = "PHP", .kind = kind::kNone, .group = G::Other, .family = "php",
     .icon = "php"},
    {.name = "Text", .extensions = "TXT", .kind = kind::kText, .group = G::Documents,
     .family = "txt", .icon = "txt", .recogniser = Make<TextPlugin>},
};

// A format measured by its entry's measurer once one of its signatures
// holds at the cluster.
class TablePlugin final : public Plugin {
public:
    // The gate handed to Plugin comes from GateOf, the first byte of each signature. entry_ is a
    // reference, so the entry must outlive the plugin; the kFormats entries are static.
    TablePlugin(ScanCallback callback, intptr_t user, const FormatEntry& entry)
        : Plugin(callback, user, entry.kind, GateOf(entry)), entry_(entry) {}

protected:
    // The entry's measurer decides the length; this method guards it. It passes over clusters the
    // memo covers, requires a full signature match, and zeroes a length that runs past the volume
    // before reporting.
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override {
        // A cluster memo_ covers is passed over with no measuring and no report, returning true.
        if (memo_.Covers(context.cluster)) return true;
        // The gate tested one byte only, so every check of some signature must hold here. Once one
        // holds, || skips the rest.
        bool starts = false;
        for (const Signature& signature : entry_.signatures)
            starts = starts || SignatureMatches(signature, context.bytes);
        if (!starts) return true;
        // The extension starts as the entry's first one in lower case, asf for the ASF entry. The
        // measurer may change measure.extension, and Report gets whatever it holds after the call.
        Measure measure{ScanExtension(entry_)};
        // Example of the check that follows, with 4096-byte clusters at cluster 100 and a bound of
        // 110: the room is 10 clusters, so 36864 bytes (9 clusters) stands, while 40960 gives 10,
        // which is not below 10, and is zeroed. A zero cluster size, or a cluster at or past the
        // bound, also zeroes it.
        uint64_t size = entry_.measure(context, measure);
        // A length read from a header is a claim: it must end inside the volume.
        if (context.cluster_size == 0 || context.cluster >= context.cluster_bound ||
            size / context.cluster_size >= context.cluster_bound - context.cluster)
            size = 0;
        // memo_ hears of the walk even when the length was refused, along with how far the
        // measurer read.
        memo_.Walked(context, size, measure.walked);
        // A length of 0 is reported too, and Report's answer is what this method returns.
        return Report(context, result, size, measure.extension);
    }

private:
    // For a plugin built by MakeRecogniser this refers into kFormats.
    const FormatEntry& entry_;
    WalkMemo memo_;
};

}  // namespace

// The table in declaration order; the file-type rows and FormatOfExtension's search both follow
// it.
std::span<const FormatEntry> Formats() { return kFormats; }

// Builds a gate from the first check of each signature: the offset they share and the set of their
// first bytes. Example: bzip2's two signatures both begin with B at offset 0, so the gate is
// offset 0 with B added twice. An entry without signatures keeps offset 0 and no byte.
ByteGate GateOf(const FormatEntry& entry) {
    ByteGate gate{0, FirstBytes{}};
    bool first = true;
    for (const Signature& signature : entry.signatures) {
        if (signature.empty()) continue;
        const SignatureCheck& check = signature.checks[0];
        // The first signature sets the offset, and each later one must agree with it; otherwise
        // the default ByteGate is returned.
        if (!first && check.offset != gate.offset) return ByteGate{};
        gate.offset = check.offset;
        // Only the first byte goes into the gate; the full comparison happens later in
        // SignatureMatches.
        gate.values.add(uint8_t(check.bytes[0]));
        first = false;
    }
    return gate;
}

// Keeps the lower-case first extension of every entry in a vector built once, so the pointer
// returned stays valid for the whole run.
const char* ScanExtension(const FormatEntry& entry) {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> lower;
        for (const FormatEntry& e : kFormats) {
            // When the list has no blank, find gives npos and substr takes the whole list.
            // Example: JPG JPE JPEG JFIF gives JPG, then jpg, and FLV gives flv.
            std::string name(e.extensions.substr(0, e.extensions.find(' ')));
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = char(c + 32);
            lower.push_back(std::move(name));
        }
        return lower;
    }();
    // The entry must be an element of kFormats, since its index is its distance from the table's
    // start.
    return names[size_t(&entry - kFormats)].c_str();
}

// A recogniser class takes precedence over a measurer. An entry with neither gets no plugin.
// Examples: JPEG gets GdiPlusPlugin, FLAC a TablePlugin, and TIFF null.
std::unique_ptr<Plugin> MakeRecogniser(const FormatEntry& entry, ScanCallback callback,
                                       intptr_t user) {
    if (entry.recogniser) return entry.recogniser(callback, user);
    if (entry.measure) return std::make_unique<TablePlugin>(callback, user, entry);
    return nullptr;
}

// Returns the first entry in table order listing the extension, ignoring ASCII case. Empty or
// unknown extensions give null. Example: docx finds the Word document entry.
const FormatEntry* FormatOfExtension(std::string_view extension) {
    for (const FormatEntry& entry : kFormats)
        if (ExtensionListHas(entry.extensions, extension)) return &entry;
    return nullptr;
}

// Every check up to the first one with no bytes must compare equal, and an empty signature never
// matches. Example: for tar only the five bytes at 257 are compared.
bool SignatureMatches(const Signature& signature, const ByteView& bytes) {
    if (signature.empty()) return false;
    for (const SignatureCheck& check : signature.checks) {
        if (check.bytes.empty()) break;
        if (!bytes.equals(check.offset, check.bytes.data(), check.bytes.size())) return false;
    }
    return true;
}

// Searches only the entries with the given joiner, in table order, and returns the first whose
// signature holds. Example: with J::PdfGap the only entry is PDF, so bytes starting with %PDF-1.
// return it and anything else returns null.
const FormatEntry* FormatStartingWith(const ByteView& bytes, Joiner join) {
    // Asked for most clusters of a scan: the entries of each joiner are
    // looked up once.
    static const std::array<std::vector<const FormatEntry*>, 5> by_joiner = [] {
        // Five lists indexed by joiner value. Each entry goes into the list its join names;
        // entries without a join go into the list of the value their join defaults to.
        std::array<std::vector<const FormatEntry*>, 5> lists;
        for (const FormatEntry& entry : kFormats) lists[size_t(entry.join)].push_back(&entry);
        return lists;
    }();
    // A joiner value past the five lists returns null instead of indexing out of range.
    if (size_t(join) >= by_joiner.size()) return nullptr;
    for (const FormatEntry* entry : by_joiner[size_t(join)])
        for (const Signature& signature : entry->signatures)
            if (SignatureMatches(signature, bytes)) return entry;
    return nullptr;
}

}  // namespace kolvex
