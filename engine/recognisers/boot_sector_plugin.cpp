#include "recognisers/boot_sector_plugin.h"

#include "fat/geometry.h"
#include "platform/byte_view.h"

namespace kolvex {

bool BootSectorPlugin::Recognize(const uint8_t* data, uint32_t available, VolumeReader&,
                                 uint32_t cluster, uint32_t cluster_bound, uint32_t,
                                 int32_t found_count, uint64_t& size, const char*& extension,
                                 uint32_t&) {
    size = 0;
    const ByteView sector(data, available);
    // Only a type text makes a FAT geometry; most clusters have none.
    if (!sector.equals(0x52, "FAT", 3) && !sector.equals(0x36, "FAT", 3)) return true;

    const FatGeometry embedded = FatGeometry::FromBootSector(sector, 0);
    // A plausibility test: the embedded volume must not count more clusters
    // than the scanned one has left, whatever their sizes.
    if (embedded.fat_type == 0 || cluster > cluster_bound ||
        embedded.total_clusters > cluster_bound - cluster)
        return true;
    size = uint64_t(embedded.bytes_per_cluster) * embedded.total_clusters;
    if (size == 0) return true;
    extension = "partition";
    return Report(nullptr, extension, GetKind(), size, found_count, cluster, cluster_bound);
}

}  // namespace kolvex
