#include "recognisers/boot_sector_plugin.h"

#include "fat/geometry.h"
#include "platform/byte_view.h"

namespace kolvex {

bool BootSectorPlugin::RecognizeCandidate(const ClusterContext& context,
                                          RecogniseResult& result) {
    const ByteView sector(context.data, context.available);
    // Only a type text makes a FAT geometry; most clusters have none.
    if (!sector.equals(0x52, "FAT", 3) && !sector.equals(0x36, "FAT", 3)) return true;

    const FatGeometry embedded = FatGeometry::FromBootSector(sector, 0);
    // A plausibility test: the embedded volume must not count more clusters
    // than the scanned one has left, whatever their sizes.
    if (embedded.fat_type == 0 || context.cluster > context.cluster_bound ||
        embedded.total_clusters > context.cluster_bound - context.cluster)
        return true;
    return Report(context, result, uint64_t(embedded.bytes_per_cluster) * embedded.total_clusters,
                  "partition");
}

}  // namespace kolvex
