#include "fat/fat_undeleter.h"
#include "platform/last_error.h"

namespace kolvex {

// The full scan lands with the recognisers; until then it fails cleanly.
bool CKolvex::Scan(const std::string&, ScanCallback, intptr_t, uint32_t) {
    SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
    return false;
}
bool CKolvex::ScanHandle(FileHandle, ScanCallback, intptr_t, uint32_t) {
    SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
    return false;
}
bool CKolvex::ScanPartition(CKolvex&, uint32_t, ScanCallback, intptr_t, uint32_t) {
    SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
    return false;
}
bool CKolvex::ScanClusters(ScanCallback, intptr_t, uint32_t) { return false; }

}  // namespace kolvex
