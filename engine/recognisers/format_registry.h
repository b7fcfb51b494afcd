// SPDX-License-Identifier: GPL-3.0-or-later
// The formats the engine knows, one entry each: how a file of the format is
// recognised and measured, how it is joined across a gap, what it is named
// and how a caller groups, pictures and previews it. The catalogue, the
// file-type table, the scan's joins and the C interface all read this table;
// a format is added by one line here and the file with its measurer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kolvex.h"
#include "recognisers/file_type_table.h"
#include "recognisers/plugin.h"

namespace kolvex {

enum class FormatGroup : uint8_t {
    Images = KOLVEX_GROUP_IMAGES,
    Documents = KOLVEX_GROUP_DOCUMENTS,
    Multimedia = KOLVEX_GROUP_MULTIMEDIA,
    Archives = KOLVEX_GROUP_ARCHIVES,
    Other = KOLVEX_GROUP_OTHER
};

enum class PreviewKind : uint8_t {
    None = KOLVEX_PREVIEW_NONE,
    Picture = KOLVEX_PREVIEW_PICTURE,
    Raw = KOLVEX_PREVIEW_RAW,
    Video = KOLVEX_PREVIEW_VIDEO,
    Audio = KOLVEX_PREVIEW_AUDIO
};

// How the scan goes on with a file of the format that was cut by a gap.
enum class Joiner : uint8_t {
    None,
    JpegGap,    // a start whose decode failed: its continuation after a gap
    StreamGap,  // a program or transport stream that ends without its end code
    PdfGap,     // cross-reference sections a hole further on than written
    TextGap     // one run of clusters that hold no text
};

// All checks of one signature must hold; an empty check ends the list.
struct Signature {
    std::array<SignatureCheck, 3> checks{};
    constexpr bool empty() const { return checks[0].bytes.empty(); }
};
// A signature of bytes at offset 0, or of up to three checks.
constexpr Signature Sig(std::string_view bytes) { return Signature{{SignatureCheck{0, bytes}}}; }
constexpr Signature Sig(SignatureCheck a, SignatureCheck b, SignatureCheck c = {}) {
    return Signature{{a, b, c}};
}

// The length of the file of a format without a recogniser class of its own
// that starts at the cluster, or 0. The cluster already carries one of the
// entry's signatures. The reader is left where it was. A length past the
// volume's end is dropped by the caller.
using Measurer = uint64_t (*)(const ClusterContext& context, Measure& measure);
using RecogniserFactory = std::unique_ptr<Plugin> (*)(ScanCallback, intptr_t);

struct FormatEntry {
    std::string_view name;
    // Upper case, separated by blanks; the first is what the scan names
    // the files it measures, the others name files a file system holds.
    std::string_view extensions;
    int32_t kind;  // the kind code of its files
    FormatGroup group;
    std::string_view family = {};  // the format choice that covers it ("jpeg", "raw"), if any
    std::string_view icon = {};    // its picture's key ("jpg", "mp3"); empty: the generic one
    PreviewKind preview = PreviewKind::None;
    std::array<Signature, 3> signatures = {};  // what its files may start with
    Measurer measure = nullptr;  // with a signature: a recogniser that measures
    RecogniserFactory recogniser = nullptr;  // a recogniser class, for formats that need one
    bool images_only = false;  // also in CatalogueSet::ImagesOnly
    Joiner join = Joiner::None;
};

// Every entry, in the order the scan asks their recognisers.
std::span<const FormatEntry> Formats();
// The byte all of the entry's signatures begin with, at their offset; any
// first byte when they begin at different offsets.
ByteGate GateOf(const FormatEntry& entry);
// The entry's first extension in lower case, as the scan names its files.
const char* ScanExtension(const FormatEntry& entry);
// A fresh instance of the entry's recogniser; null when it has none.
std::unique_ptr<Plugin> MakeRecogniser(const FormatEntry& entry, ScanCallback callback,
                                       intptr_t user);
// The entry whose extension list holds the extension (case-insensitive), or null.
const FormatEntry* FormatOfExtension(std::string_view extension);
// The entry of the first signature the bytes match, among those with the joiner.
const FormatEntry* FormatStartingWith(const ByteView& bytes, Joiner join);
bool SignatureMatches(const Signature& signature, const ByteView& bytes);

}  // namespace kolvex
