// EXIF extraction from the leading segments of a JPEG file.
#pragma once

#include <cstdint>
#include <vector>

#include "io/stream.h"
#include "kolvex.h"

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
    // The APP1 payload, starting with "Exif\0\0".
    bool ParseExif(const uint8_t* payload, uint32_t length);

    ExifInfo& info() { return *info_; }

private:
    bool ParseIfd(uint32_t ifd_offset, const uint8_t* data, uint32_t length);
    double Value(const uint8_t* pointer, uint16_t format) const;
    void StoreComment(const uint8_t* payload, uint32_t length);

    ExifInfo own_{};
    ExifInfo* info_;
    bool big_endian_ = false;
    uint32_t largest_dimension_ = 0;
    std::vector<uint8_t> thumbnail_;
    std::vector<uint32_t> parsed_ifds_;
};

}  // namespace kolvex
