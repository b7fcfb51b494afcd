#include "recognisers/boot_sector_plugin.h"

#include "fat/geometry.h"
#include "platform/byte_view.h"

namespace kolvex {
namespace {

// The bytes of a FAT volume whose boot sector starts the cluster, when it
// counts no more clusters than the scanned volume has left after this one,
// whatever their sizes: a plausibility test, not a measure.
uint64_t MeasureEmbeddedVolume(const ClusterContext& context, const char*&) {
    const ByteView sector(context.data, context.available);
    // Only a type text makes a FAT geometry; most clusters have none.
    if (!sector.equals(0x52, "FAT", 3) && !sector.equals(0x36, "FAT", 3)) return 0;

    const FatGeometry embedded = FatGeometry::FromBootSector(sector, 0);
    if (embedded.fat_type == 0 || context.cluster > context.cluster_bound ||
        embedded.total_clusters > context.cluster_bound - context.cluster)
        return 0;
    return uint64_t(embedded.bytes_per_cluster) * embedded.total_clusters;
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kPartition, .extension = "partition", .measure = MeasureEmbeddedVolume};

}  // namespace

BootSectorPlugin::BootSectorPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
