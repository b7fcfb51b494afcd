// NtfsUndelete: lists deleted files of an NTFS volume from its MFT.
#pragma once

#include <cstdint>
#include <string>

#include "api/undeleter.h"
#include "platform/file_handle.h"

namespace kolvex {

class NtfsUndelete final : public IUndeleter {
public:
    NtfsUndelete();
    ~NtfsUndelete() override;

    int GetUndeleterKind() const override { return 1; }
    int GetFoundFilesCount() override;
    bool UpdateFileFirstClusterData() override;
    int GetFileInfo(uint32_t index, FoundFileInfo* info) override;
    bool RestoreErasedFile(uint32_t index, const char16_t* target) override;

    // Opens the volume and lists its deleted files; false when it is not NTFS.
    bool Open(const std::string& utf8_path);
    bool OpenHandle(FileHandle handle);
};

}  // namespace kolvex
