// The recogniser contract: asked for every cluster of the full scan whether a
// file of its format starts there, and how long it is.
#pragma once

#include <cstdint>

#include "io/volume_reader.h"
#include "kolvex.h"

namespace kolvex {

// Kind codes: what a recogniser found, passed to the callback and kept in
// every found-file record.
namespace kind {
constexpr int32_t kImage = 1;  // JPEG, TIFF, GIF measured by their decoders
constexpr int32_t kPartition = 2;
constexpr int32_t kRiff = 3;
constexpr int32_t kZipAnnounced = 4;  // told to the callback for the ZIP family
constexpr int32_t kRar = 5;
constexpr int32_t kZipRecorded = 6;  // recorded for the ZIP family
constexpr int32_t kCompoundDocument = 7;
constexpr int32_t kMp3 = 8;
constexpr int32_t kMp4 = 9;
constexpr int32_t kMatroska = 10;
constexpr int32_t kSevenZip = 11;
constexpr int32_t kPdf = 12;
constexpr int32_t kHtml = 13;
constexpr int32_t kRtf = 14;
constexpr int32_t kXml = 15;
constexpr int32_t kMpegVideo = 16;
constexpr int32_t kBmp = 17;  // PSD reports it too
constexpr int32_t kPng = 18;
}  // namespace kind

class Plugin {
public:
    Plugin(ScanCallback callback, intptr_t user) : callback_(callback), user_(user) {}
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual bool IsReady() const { return true; }

    // False only when no cluster whose first byte is `byte` can make this
    // recogniser report a file or change its state; the scan then does not
    // ask it about such clusters. Recognisers that keep state between
    // clusters, or look elsewhere than at the first byte, keep the default.
    virtual bool MayStartWith(uint8_t byte) const {
        (void)byte;
        return true;
    }

    // data: first byte of the cluster in the scan buffer; available: bytes
    // from there to the buffer's end (at least one cluster). The reader's
    // position on return must equal its position on entry. Returns false only
    // when the callback asked to stop.
    virtual bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                           uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                           int32_t found_count, uint64_t& size, const char*& extension,
                           uint32_t& first_cluster) = 0;

    virtual int32_t GetKind() const = 0;

protected:
    // Tells the callback about a found file; true without a callback.
    bool Report(void* object, const char* extension, int32_t kind, uint64_t size,
                int32_t found_count, uint32_t first_cluster, uint32_t cluster_bound) const {
        if (!callback_) return true;
        return callback_(object, extension, kind, uint32_t(size), uint32_t(size >> 32),
                         found_count, first_cluster, cluster_bound, user_) != 0;
    }

    ScanCallback callback_;
    intptr_t user_;
};

}  // namespace kolvex
