// SPDX-License-Identifier: GPL-3.0-or-later
// The recogniser contract: asked for every cluster of the full scan whether a
// file of its format starts there, and how long it is.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "io/volume_reader.h"
#include "kolvex.h"

namespace kolvex {

// Kind codes: what a recogniser found, passed to the callback and kept in
// every found-file record.
namespace kind {
constexpr int32_t kNone = 0;   // found through directories or the MFT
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
constexpr int32_t kPsdInTable = 19;  // the file-type table's code; never reported
constexpr int32_t kText = 20;
}  // namespace kind

// The bytes a cluster may start with for a recogniser to find anything
// there: one bit per byte value.
class FirstBytes {
public:
    static constexpr FirstBytes Any() {
        FirstBytes all;
        for (uint64_t& word : all.bits_) word = ~uint64_t(0);
        return all;
    }
    constexpr FirstBytes() = default;
    constexpr FirstBytes(std::initializer_list<uint8_t> bytes) {
        for (uint8_t byte : bytes) add(byte);
    }
    constexpr void add(uint8_t byte) { bits_[byte >> 6] |= uint64_t(1) << (byte & 63); }
    constexpr bool contains(uint8_t byte) const {
        return (bits_[byte >> 6] >> (byte & 63)) & 1;
    }

private:
    uint64_t bits_[4] = {};
};

// What the scan tells a recogniser about one cluster.
struct ClusterContext {
    const uint8_t* data;     // first byte of the cluster in the scan buffer
    uint32_t available;      // bytes from data to the buffer's end, at least one cluster
    VolumeReader& reader;    // for reading beyond the buffer; put back before returning
    uint32_t cluster;        // the first data cluster is 2
    uint32_t cluster_bound;  // valid data clusters are 2 up to cluster_bound - 1
    uint32_t cluster_size;   // bytes per cluster
    int32_t found_count;     // files the scan has recorded so far
};

// What a recogniser found at a cluster: size 0 means nothing.
struct RecogniseResult {
    uint64_t size = 0;
    const char* extension = nullptr;  // without dot; meaningful when size is not 0
    uint32_t first_cluster = 0;  // the cluster, or an earlier one where the file began
};

class Plugin {
public:
    // signature: what every file of the format starts with, when there is
    // such a thing; its first byte is then the only first byte.
    Plugin(ScanCallback callback, intptr_t user, int32_t kind,
           FirstBytes first_bytes = FirstBytes::Any(), std::string_view signature = {})
        : callback_(callback),
          user_(user),
          kind_(kind),
          first_bytes_(signature.empty() ? first_bytes : FirstBytes{uint8_t(signature[0])}),
          signature_(signature) {}
    Plugin(ScanCallback callback, intptr_t user, int32_t kind, std::string_view signature)
        : Plugin(callback, user, kind, FirstBytes::Any(), signature) {}
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual bool IsReady() const { return true; }

    // False only when no cluster whose first byte is `byte` can make this
    // recogniser report a file or change its state; the scan then does not
    // ask it about such clusters.
    bool MayStartWith(uint8_t byte) const { return first_bytes_.contains(byte); }

    // Whether a file of this format starts at the cluster (result.size not
    // 0). The reader's position on return equals its position on entry.
    // Returns false only when the callback asked to stop.
    bool Recognize(const ClusterContext& context, RecogniseResult& result) {
        if (context.available == 0 || !MayStartWith(context.data[0])) {
            result = RecogniseResult{0, nullptr, context.cluster};
            return true;
        }
        return RecognizeAfterFirstByte(context, result);
    }

    // The kind code of what this recogniser reports.
    virtual int32_t GetKind() const { return kind_; }

protected:
    // The rest of Recognize, for a cluster whose first byte may start a file
    // and that starts with the signature; the result on entry says nothing
    // found at this cluster.
    virtual bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) = 0;

    // Records a found file of the given size (nothing when it is 0) in the
    // result and tells the callback about it under `kind`; false only when
    // the callback asked to stop.
    bool Report(const ClusterContext& context, RecogniseResult& result, uint64_t size,
                const char* extension, int32_t kind, void* object = nullptr) const {
        if (size == 0) return true;
        result.size = size;
        result.extension = extension;
        if (!callback_) return true;
        return callback_(object, extension, kind, uint32_t(size), uint32_t(size >> 32),
                         context.found_count, result.first_cluster, context.cluster_bound,
                         user_) != 0;
    }
    bool Report(const ClusterContext& context, RecogniseResult& result, uint64_t size,
                const char* extension) const {
        return Report(context, result, size, extension, GetKind());
    }

private:
    // The scan asks a recogniser only about clusters whose first byte it
    // may start with, so it goes on from here.
    friend class ClusterScan;
    bool RecognizeAfterFirstByte(const ClusterContext& context, RecogniseResult& result) {
        result = RecogniseResult{0, nullptr, context.cluster};
        if (!signature_.empty() &&
            (context.available < signature_.size() ||
             std::memcmp(context.data, signature_.data(), signature_.size()) != 0))
            return true;
        return RecognizeCandidate(context, result);
    }

    ScanCallback callback_;
    intptr_t user_;
    int32_t kind_;
    FirstBytes first_bytes_;
    std::string_view signature_;
};

}  // namespace kolvex
