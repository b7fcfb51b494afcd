// The recogniser contract: asked for every cluster of the full scan whether a
// file of its format starts there, and how long it is.
#pragma once

#include <cstdint>

#include "io/volume_reader.h"
#include "kolvex.h"

namespace kolvex {

class Plugin {
public:
    Plugin(ScanCallback callback, intptr_t user) : callback_(callback), user_(user) {}
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    virtual bool IsReady() const { return true; }

    // data: first byte of the cluster in the scan buffer; available: bytes
    // from there to the buffer's end (at least one cluster). The reader's
    // position on return must equal its position on entry. Returns false only
    // when the callback asked to stop.
    virtual bool Recognize(const uint8_t* data, uint32_t available, VolumeReader& reader,
                           uint32_t cluster, uint32_t cluster_bound, uint32_t cluster_size,
                           int32_t found_count, uint64_t& size, const char*& extension,
                           uint32_t& first_cluster) = 0;

    virtual int32_t GetKind() const = 0;

protected:
    // Tells the callback about a found file; true without a callback.
    bool Report(void* object, const char* extension, int32_t kind, uint64_t size,
                int32_t found_count, uint32_t first_cluster, uint32_t cluster_bound) const {
        if (!callback_) return true;
        return callback_(object, extension, kind, uint32_t(size), uint32_t(size >> 32),
                         found_count, first_cluster, cluster_bound, user_) != 0;
    }

    ScanCallback callback_;
    intptr_t user_;
};

}  // namespace kolvex
