// SPDX-License-Identifier: GPL-3.0-or-later
#include "contract/found_file.h"

#include <cstring>

namespace kolvex {

void FoundFile::FillNames(FoundFileInfo& info) const {
    info.short_name = short_name.c_str();
    info.extension = extension.c_str();
    info.long_name = long_name.c_str();
    info.path = path.c_str();
    info.path_wide = path_wide.c_str();
    info.size_low = size_low();
    info.size_high = size_high();
    // The FAT attribute byte's two top bits are reserved; here they say
    // "joined" and "damaged". No folder is a found file: its bit says
    // "unread", set above the file systems.
    info.attributes = uint8_t((attributes & ~(int(KOLVEX_ATTR_JOINED) | int(KOLVEX_ATTR_DAMAGED) |
                                              int(KOLVEX_ATTR_UNREAD))) |
                              (pieces.empty() ? 0 : KOLVEX_ATTR_JOINED) |
                              (damaged ? KOLVEX_ATTR_DAMAGED : 0) | (live ? KOLVEX_ATTR_LIVE : 0));
    info.kind = kind;
}

void FoundFile::CacheExif(FoundFileInfo& info) {
    if (info.exif.thumbnail_size != 0 && info.exif.thumbnail) {
        thumbnail.assign(info.exif.thumbnail, info.exif.thumbnail + info.exif.thumbnail_size);
        info.exif.thumbnail = thumbnail.data();
    } else {
        info.exif.thumbnail = nullptr;
        info.exif.thumbnail_size = 0;
    }
    exif = std::make_unique<ExifInfo>(info.exif);
    exif_state = ExifCache::Present;
}

bool FoundFile::RestoreCachedExif(FoundFileInfo& info) const {
    if (exif_state != ExifCache::Present || !exif) return false;
    std::memcpy(&info.exif, exif.get(), sizeof(ExifInfo));
    return true;
}

}  // namespace kolvex
