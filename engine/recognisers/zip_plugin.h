// SPDX-License-Identifier: GPL-3.0-or-later
// ZIP archives, sized by walking local entries, the central directory and the
// end record; OpenXmlPlugin names Office Open XML documents by their parts,
// OpenDocument and EPUB files by their first entry.
#pragma once

#include <vector>

#include "platform/byte_view.h"
#include "recognisers/plugin.h"

namespace kolvex {

// Announces a found archive to its callback with kZipAnnounced.
class ZipPlugin : public Plugin {
public:
    ZipPlugin(ScanCallback callback, intptr_t user)
        : ZipPlugin(callback, user, kind::kZipAnnounced) {}

    // Called for every local file header of the walk (its 30 bytes), with the
    // reader at the entry's name; must leave the reader there.
    virtual void OnLocalEntry(VolumeReader& reader, ByteView local_header);

protected:
    ZipPlugin(ScanCallback callback, intptr_t user, int32_t kind);
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    class Walk;
    std::vector<uint8_t> search_buffer_;
    // Volume bytes in which no data descriptor's signature starts, as far
    // as the searches went.
    uint64_t clean_from_ = 0;
    uint64_t clean_to_ = 0;
    // Where the last fruitless walk met local headers at clusters' starts.
    std::vector<uint64_t> fruitless_;
    size_t next_fruitless_ = 0;
    std::vector<uint64_t> passed_;
};

// Recorded with kZipRecorded, and under the document type its parts show.
class OpenXmlPlugin final : public ZipPlugin {
public:
    OpenXmlPlugin(ScanCallback callback, intptr_t user);

    void OnLocalEntry(VolumeReader& reader, ByteView local_header) override;

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) override;

private:
    // The walk's callback: passes the found archive on to the scan's callback
    // under the detected document type.
    static uint8_t Forward(void* object, const char* extension, int32_t kind, uint32_t size_low,
                           uint32_t size_high, int32_t found_count, uint32_t cluster,
                           uint32_t cluster_bound, intptr_t self);

    // The type a first entry "mimetype" names (OpenDocument, EPUB).
    void NameByMimeType(VolumeReader& reader, ByteView local_header);

    ScanCallback scan_callback_;
    intptr_t scan_user_;
    const char* subtype_ = nullptr;
    uint32_t entries_ = 0;
};

}  // namespace kolvex
