// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF extraction from the leading segments of a JPEG file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "contract/found_file.h"
#include "io/stream.h"
#include "kolvex.h"
#include "platform/byte_view.h"

namespace kolvex {

class ExifExtractor {
public:
    // Fills target (the caller zeroes it first), or a zeroed block of its own
    // when target is null. The thumbnail pointer in the block points into this
    // object: copy the thumbnail before the extractor is destroyed.
    explicit ExifExtractor(ExifInfo* target = nullptr);
    ExifExtractor(const ExifExtractor&) = delete;
    ExifExtractor& operator=(const ExifExtractor&) = delete;

    // The stream must stand at the file's first byte; only Read and Seek from
    // the current position are used.
    bool Extract(Stream& stream);
    // The APP1 payload, starting with "Exif\0\0". length is the segment's
    // length field, which counts its own two bytes: payload holds length - 2
    // bytes.
    bool ParseExif(const uint8_t* payload, uint32_t length);

    ExifInfo& info() { return *info_; }

private:
    // Thumbnail tags as one IFD gave them.
    struct IfdThumbnail {
        bool has_offset = false;
        bool has_length = false;
        double offset = 0;
        double length = 0;
    };

    bool ParseIfd(uint32_t ifd_offset, ByteView tiff);
    // value: the entry's four inline bytes or its out-of-line data; bytes:
    // exactly components x format size of it.
    void ApplyTag(uint16_t tag, uint16_t format, ByteView value, ByteView bytes, ByteView tiff,
                  IfdThumbnail& thumbnail);
    double Value(ByteView value, uint16_t format) const;
    void StoreComment(const uint8_t* payload, uint32_t payload_length);
    void StoreUserComment(ByteView value);

    ExifInfo own_{};
    ExifInfo* info_;
    bool big_endian_ = false;
    bool comment_seen_ = false;
    uint32_t largest_dimension_ = 0;
    std::vector<uint8_t> thumbnail_;
    std::vector<uint8_t> segment_;
    std::vector<uint32_t> parsed_ifds_;
};

// Extensions of entry 0 of the file-type table (JPG, JPEG, JFIF), and the
// unnamed scan records, are tried for EXIF data.
bool IsExifEligible(const FoundFile& file);

// Answers an EXIF request for a found file, the same for every file system:
// read once through the stream open() gives (when the file is eligible and
// open() gives one), cached in the record, copied from the cache after
// that. KOLVEX_INFO_EXIF when the block holds EXIF data, else 0.
int AnswerExif(FoundFile& file, FoundFileInfo& info, bool eligible,
               const std::function<std::unique_ptr<Stream>()>& open);

}  // namespace kolvex
