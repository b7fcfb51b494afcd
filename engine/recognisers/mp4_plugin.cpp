// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/mp4_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/read_window.h"

namespace kolvex {
namespace {

constexpr uint32_t Tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

// The types a file's first box may have.
constexpr uint32_t kFirstBoxTypes[] = {Tag("ftyp"), Tag("moov"), Tag("mdat"), Tag("free"),
                                       Tag("skip"), Tag("wide"), Tag("pnot")};

bool IsAcceptedBox(const uint8_t* type) {
    const uint32_t tag = ByteView(type, 4).be32(0);
    for (uint32_t accepted : kFirstBoxTypes)
        if (tag == accepted) return true;
    return false;
}

// Their first letters, at byte 4 of the cluster: the scan asks about no
// other cluster.
constexpr ByteGate FirstBoxGate() {
    ByteGate gate{4, FirstBytes{}};
    for (uint32_t accepted : kFirstBoxTypes) gate.values.add(uint8_t(accepted >> 24));
    return gate;
}

// Top-level boxes after the first may be of any type whose name is letters,
// digits and blanks (uuid, meta, moof, sidx, a vendor's own ...).
bool IsPlausibleBox(const uint8_t* type) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = type[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == ' ';
        if (!ok) return false;
    }
    return true;
}

// The extension a major brand stands for; null for plain MP4.
const char* BrandExtension(const uint8_t* brand) {
    const uint32_t b = ByteView(brand, 4).be32(0);
    switch (b) {
        case Tag("crx "): return "cr3";
        case Tag("avif"):
        case Tag("avis"): return "avif";
        case Tag("M4A "):
        case Tag("M4B "): return "m4a";
        case Tag("qt  "): return "mov";
        case Tag("heic"):
        case Tag("heix"):
        case Tag("heim"):
        case Tag("heis"):
        case Tag("hevc"):
        case Tag("hevx"):
        case Tag("mif1"):
        case Tag("msf1"): return "heic";
        default: break;
    }
    if (std::memcmp(brand, "3gp", 3) == 0 || std::memcmp(brand, "3gg", 3) == 0) return "3gp";
    return nullptr;
}

// The end of the last whole top-level box, or 0; the first box is of an
// accepted type. A box of size 0 (up to the end of the file) ends the walk.
// Out of line, so that rejecting the other clusters stays cheap.
[[gnu::noinline]] uint64_t MeasureMp4(const ClusterContext& context, const char*& extension) {
    ReadWindow window(context);
    uint8_t box[16];
    if (!window.read(box, 8)) return 0;
    uint64_t size = 0;
    bool first = true;
    for (;;) {
        const uint64_t header_at = window.offset() - 8;
        if (first ? !IsAcceptedBox(box + 4) : !IsPlausibleBox(box + 4)) break;
        uint64_t box_size = ByteView(box, 8).be32(0);
        uint64_t header = 8;
        if (box_size == 1) {
            if (!window.read(box + 8, 8)) break;
            box_size = ByteView(box, 16).be64(8);
            header = 16;
        }
        if (box_size < header || box_size > INT64_MAX) break;
        if (first && std::memcmp(box + 4, "ftyp", 4) == 0 && box_size >= 12) {
            uint8_t brand[4];
            if (!window.read(brand, sizeof brand)) break;
            if (const char* named = BrandExtension(brand)) extension = named;
            header += 4;
        }
        if (!window.skip(int64_t(box_size - header))) break;
        size = header_at + box_size;
        first = false;
        if (!window.read(box, 8)) break;
    }
    return size;
}

}  // namespace

Mp4Plugin::Mp4Plugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kMp4, FirstBoxGate()) {}

bool Mp4Plugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    // The first box is judged from the buffer: a known type and a usable size.
    const ByteView& view = context.bytes;
    if (!view.has_range(0, 8) || !IsAcceptedBox(context.bytes.data() + 4) || view.be32(0) < 8)
        return true;
    const char* extension = "mp4";
    const uint64_t size = MeasureMp4(context, extension);
    return Report(context, result, size, extension);
}

}  // namespace kolvex
