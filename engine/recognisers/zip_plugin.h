// ZIP archives, sized by walking local entries, the central directory and the
// end record; OpenXmlPlugin names Office Open XML documents by their parts.
#pragma once

#include <vector>

#include "platform/byte_view.h"
#include "recognisers/plugin.h"

namespace kolvex {

class ZipPlugin : public Plugin {
public:
    ZipPlugin(ScanCallback callback, intptr_t user);

    bool MayStartWith(uint8_t byte) const override { return byte == 'P'; }
    // Announces a found archive to its callback with kind 4.
    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kZipAnnounced; }

    // Called for every local file header of the walk (its 30 bytes), with the
    // reader at the entry's name; must leave the reader there.
    virtual void OnLocalEntry(VolumeReader& reader, ByteView local_header);

private:
    class Walk;
    std::vector<uint8_t> search_buffer_;
};

class OpenXmlPlugin : public ZipPlugin {
public:
    OpenXmlPlugin(ScanCallback callback, intptr_t user);

    bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader, uint32_t cluster,
                   uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                   uint64_t& size, const char*& extension, uint32_t& first_cluster) override;
    int32_t GetKind() const override { return kind::kZipRecorded; }
    void OnLocalEntry(VolumeReader& reader, ByteView local_header) override;

private:
    // The walk's callback: passes the found archive on to the scan's callback
    // under the detected document type.
    static uint8_t Forward(void* object, const char* extension, int32_t kind, uint32_t size_low,
                           uint32_t size_high, int32_t found_count, uint32_t cluster,
                           uint32_t cluster_bound, intptr_t self);

    ScanCallback scan_callback_;
    intptr_t scan_user_;
    const char* subtype_ = nullptr;
};

}  // namespace kolvex
