#include "ntfs/ntfs_undeleter.h"

#include "platform/last_error.h"

namespace kolvex {

// Until the MFT reader lands every volume is reported as not NTFS, so the
// FAT undeleter gets its turn.
NtfsUndelete::NtfsUndelete() = default;
NtfsUndelete::~NtfsUndelete() = default;
int NtfsUndelete::GetFoundFilesCount() { return 0; }
bool NtfsUndelete::UpdateFileFirstClusterData() { return false; }
int NtfsUndelete::GetFileInfo(uint32_t, FoundFileInfo*) { return 0; }
bool NtfsUndelete::RestoreErasedFile(uint32_t, const char16_t*) { return false; }
bool NtfsUndelete::Open(const std::string&) { return false; }
bool NtfsUndelete::OpenHandle(FileHandle) { return false; }

}  // namespace kolvex
