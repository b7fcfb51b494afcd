// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/boot_sector_plugin.h"

#include <cstring>

#include "platform/byte_view.h"
#include "recognisers/fat_boot_sector.h"

namespace kolvex {

BootSectorPlugin::BootSectorPlugin(ScanCallback callback, intptr_t user)
    : Plugin(callback, user, kind::kPartition) {}

// The bytes of a FAT volume whose boot sector starts the cluster, when it
// counts no more clusters than the scanned volume has left after this one,
// whatever their sizes: a plausibility test, not a measure.
bool BootSectorPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    const ByteView& sector = context.bytes;
    // Only a type text makes a FAT geometry; most clusters have none.
    if (!sector.equals(0x52, "FAT", 3) && !sector.equals(0x36, "FAT", 3)) return true;

    const FatBootSector embedded = FatBootSector::Read(sector);
    if (!embedded.IsFat() || context.cluster < 2 || context.cluster > context.cluster_bound ||
        embedded.TotalClusters() > context.cluster_bound - context.cluster)
        return true;

    const uint64_t at = uint64_t(context.cluster - 2) * context.cluster_size;
    const ByteView parameters = sector.sub(kParametersOffset, kParametersLength);
    if (last_.backup_at != 0 && at == last_.backup_at && parameters.size() == kParametersLength &&
        std::memcmp(parameters.data(), last_.parameters, kParametersLength) == 0)
        return true;
    last_ = Found{};
    const uint16_t backup_sector = embedded.type_text == 32 ? sector.le16(0x32) : 0;
    // 0 and 0xFFFF say there is no backup; one inside the cluster is never
    // met as a cluster of its own.
    const uint64_t backup_offset = uint64_t(backup_sector) * embedded.bytes_per_sector;
    if (backup_sector != 0 && backup_sector != 0xFFFF && backup_offset >= context.cluster_size &&
        parameters.size() == kParametersLength) {
        last_.backup_at = at + backup_offset;
        std::memcpy(last_.parameters, parameters.data(), kParametersLength);
    }
    return Report(context, result, uint64_t(embedded.BytesPerCluster()) * embedded.TotalClusters(),
                  "partition");
}

}  // namespace kolvex
