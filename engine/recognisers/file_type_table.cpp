// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/file_type_table.h"

#include <array>
#include <cstring>

#include "recognisers/plugin.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr SignatureCheck kJpeg[] = {{0, "\xFF\xD8\xFF"sv}};
constexpr SignatureCheck kPng[] = {{0, "\x89PNG\r\n\x1A\n"sv}};
constexpr SignatureCheck kTiffLe[] = {{0, "II*\x00"sv}};
constexpr SignatureCheck kTiffBe[] = {{0, "MM\x00*"sv}};
constexpr SignatureCheck kBmp[] = {{0, "BM"sv}, {6, "\x00\x00\x00\x00"sv}, {14, "\x28"sv}};
constexpr SignatureCheck kRiff[] = {{0, "RIFF"sv}};
constexpr SignatureCheck kGif[] = {{0, "GIF89a"sv}};
constexpr SignatureCheck kZip[] = {{0, "PK\x03\x04"sv}};
constexpr SignatureCheck kRar[] = {{0, "Rar!\x1A\x07\x00"sv}};
constexpr SignatureCheck kOle[] = {{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}};
constexpr SignatureCheck kMp3Frame[] = {{0, "\xFF"sv}};
constexpr SignatureCheck kId3[] = {{0, "ID3"sv}};
constexpr SignatureCheck kMkv[] = {{0, "\x1A\x45\xDF\xA3"sv}};
constexpr SignatureCheck k7z[] = {{0, "7z\xBC\xAF\x27\x1C"sv}};
constexpr SignatureCheck kPdf[] = {{0, "%PDF-1."sv}};
constexpr SignatureCheck kMpegPack[] = {{0, "\x00\x00\x01\xBA"sv}};
constexpr SignatureCheck kMpegSeq[] = {{0, "\x00\x00\x01\xB3"sv}};
constexpr SignatureCheck kMpegTs[] = {{0, "\x47"sv}};
constexpr SignatureCheck kM2ts[] = {{4, "\x47"sv}, {196, "\x47"sv}};
constexpr SignatureCheck kPsd[] = {{0, "8BPS"sv}};

constexpr std::string_view kJpegExt[] = {"JPG", "JPEG", "JFIF"};
constexpr std::string_view kPngExt[] = {"PNG"};
constexpr std::string_view kTiffExt[] = {"TIF", "TIFF"};
constexpr std::string_view kBmpExt[] = {"BMP", "RLE"};
constexpr std::string_view kRiffExt[] = {"ANI", "AVI", "BND", "DXR", "PAL", "RDI", "RMI", "WAV"};
constexpr std::string_view kGifExt[] = {"GIF"};
constexpr std::string_view kZipExt[] = {"ZIP", "DOCX", "XLSX", "PPTX", "DOTX", "APK"};
constexpr std::string_view kRarExt[] = {"RAR"};
constexpr std::string_view kOleExt[] = {"DOC", "XLS", "PPT", "DOT"};
constexpr std::string_view kMp3Ext[] = {"MP3"};
constexpr std::string_view kMkvExt[] = {"MKV"};
constexpr std::string_view k7zExt[] = {"7Z"};
constexpr std::string_view kPdfExt[] = {"PDF"};
constexpr std::string_view kMpgExt[] = {"MPG"};
constexpr std::string_view kM2tsExt[] = {"M2TS", "MTS"};
constexpr std::string_view kPsdExt[] = {"PSD"};

const std::array<FileTypeEntry, FileTypeTable::kEntryCount> kTable = {{
    {kJpeg, kJpegExt, kind::kImage},
    {kPng, kPngExt, kind::kPng},
    {kTiffLe, kTiffExt, kind::kImage},
    {kTiffBe, kTiffExt, kind::kImage},
    {kBmp, kBmpExt, kind::kBmp},
    {kRiff, kRiffExt, kind::kRiff},
    {kGif, kGifExt, kind::kImage},
    {kZip, kZipExt, kind::kZipAnnounced},
    {kRar, kRarExt, kind::kRar},
    {kOle, kOleExt, kind::kCompoundDocument},
    {kMp3Frame, kMp3Ext, kind::kMp3},
    {kId3, kMp3Ext, kind::kMp3},
    {kMkv, kMkvExt, kind::kMatroska},
    {k7z, k7zExt, kind::kSevenZip},
    {kPdf, kPdfExt, kind::kPdf},
    {kMpegPack, kMpgExt, kind::kMpegVideo},
    {kMpegSeq, kMpgExt, kind::kMpegVideo},
    {kMpegTs, kMpgExt, kind::kMpegVideo},
    {kM2ts, kM2tsExt, kind::kMpegVideo},
    {kPsd, kPsdExt, kind::kPsdInTable},
}};

}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

const FileTypeEntry* FileTypeTable::Entry(size_t i) {
    return i < kTable.size() ? &kTable[i] : nullptr;
}

bool FileTypeTable::Matches(const FileTypeEntry& entry, const uint8_t* data, size_t available) {
    for (const SignatureCheck& check : entry.checks) {
        const size_t end = size_t(check.offset) + check.bytes.size();
        if (end > available) continue;
        if (std::memcmp(data + check.offset, check.bytes.data(), check.bytes.size()) != 0)
            return false;
    }
    return true;
}

bool FileTypeTable::MatchesAny(const std::vector<size_t>& entries, const uint8_t* data, size_t available) {
    for (size_t i : entries)
        if (const FileTypeEntry* e = Entry(i); e && Matches(*e, data, available)) return true;
    return false;
}

bool FileTypeTable::EntryHasExtension(size_t i, std::string_view extension) {
    const FileTypeEntry* e = Entry(i);
    if (!e) return false;
    for (std::string_view ext : e->extensions)
        if (EqualsIgnoreAsciiCase(ext, extension)) return true;
    return false;
}

std::vector<size_t> FileTypeTable::EntriesForExtension(std::string_view extension) {
    std::vector<size_t> out;
    for (size_t i = 0; i < kTable.size(); ++i)
        if (EntryHasExtension(i, extension)) out.push_back(i);
    return out;
}

}  // namespace kolvex
