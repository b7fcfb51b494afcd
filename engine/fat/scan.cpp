// The undeleter's full-scan entry points: they open the volume (or the
// embedded one) and hand its clusters to the carving scan.
#include "carving/cluster_scan.h"
#include "fat/fat_undeleter.h"
#include "platform/last_error.h"

namespace kolvex {

// Refuses, with an invalid-parameter error, an undeleter that already holds a FAT geometry; a
// fat_type of 0 means the boot sector it read was not FAT, and the scan may go on.
bool CKolvex::Scan(const std::string& utf8_path, ScanCallback callback, intptr_t user,
                   uint32_t block_size) {
    if (has_geometry_ && geometry_.fat_type != 0) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    FileHandle handle = FileHandle::OpenVolume(utf8_path);
    if (!handle.valid()) return false;
    return ScanHandle(std::move(handle), callback, user, block_size);
}

bool CKolvex::ScanHandle(FileHandle handle, ScanCallback callback, intptr_t user,
                         uint32_t block_size) {
    BusyScope busy(*this);
    // The same check is repeated because ScanHandle can also be called directly, without Scan.
    if (has_geometry_ && geometry_.fat_type != 0) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    // ScanClusters runs only when OpenVolume succeeds.
    const bool result =
        OpenVolume(std::move(handle), block_size) && ScanClusters(callback, user, block_size);
    // lfn_, path_ and path_wide_ are cleared on both outcomes, so nothing of this scan carries
    // into a later walk.
    lfn_.clear();
    path_.clear();
    path_wide_.clear();
    return result;
}

bool CKolvex::ScanPartition(CKolvex& parent, uint32_t index, ScanCallback callback,
                            intptr_t user, uint32_t block_size) {
    // A busy side refuses without setting an error.
    if (IsBusy() || parent.IsBusy()) return false;
    BusyScope busy(*this);
    const bool result =
        PrepareEmbedded(parent, index, block_size) && ScanClusters(callback, user, block_size);
    lfn_.clear();
    path_.clear();
    path_wide_.clear();
    return result;
}

bool CKolvex::ScanClusters(ScanCallback callback, intptr_t user, uint32_t block_size) {
    // Tracking is switched on before the reader check; with no reader the call still reports
    // success, having found nothing.
    mode_ |= KOLVEX_TRACK_CLUSTERS;
    if (!reader_) return true;
    ClusterScan scan(callback, user, catalogue_set_);
    scan.Run(ScanVolume{handle_, *reader_, geometry_, base_}, block_size, files_);
    return true;
}

}  // namespace kolvex
