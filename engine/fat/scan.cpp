// The full scan: every cluster of the volume is offered to the catalogue of
// recognisers; what they report becomes a found-file record.
#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "fat/fat_undeleter.h"
#include "platform/last_error.h"
#include "recognisers/catalogue.h"

namespace kolvex {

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
    if (has_geometry_ && geometry_.fat_type != 0) {
        SetLastError(KOLVEX_ERROR_INVALID_PARAMETER);
        return false;
    }
    const bool result =
        OpenVolume(std::move(handle), block_size) && ScanClusters(callback, user, block_size);
    lfn_.clear();
    path_.clear();
    path_wide_.clear();
    return result;
}

bool CKolvex::ScanPartition(CKolvex& parent, uint32_t index, ScanCallback callback,
                            intptr_t user, uint32_t block_size) {
    if (IsBusy() || parent.IsBusy()) return false;
    BusyScope busy(*this);
    const bool result =
        PrepareEmbedded(parent, index, block_size) && ScanClusters(callback, user, block_size);
    lfn_.clear();
    path_.clear();
    path_wide_.clear();
    return result;
}

namespace {

// For every first byte, the recognisers that may answer a cluster starting
// with it, in catalogue order: most clusters cost a table lookup and the
// few recognisers that look at every cluster.
class FirstByteDispatch {
public:
    explicit FirstByteDispatch(const Catalogue& catalogue) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            begin_[byte] = uint16_t(asked_.size());
            for (const auto& recogniser : catalogue)
                if (recogniser->MayStartWith(uint8_t(byte))) asked_.push_back(recogniser.get());
        }
        begin_[256] = uint16_t(asked_.size());
    }
    Plugin* const* begin(uint8_t byte) const { return asked_.data() + begin_[byte]; }
    Plugin* const* end(uint8_t byte) const { return asked_.data() + begin_[byte + 1]; }

private:
    std::vector<Plugin*> asked_;
    uint16_t begin_[257];
};

}  // namespace

bool CKolvex::ScanClusters(ScanCallback callback, intptr_t user, uint32_t block_size) {
    mode_ |= KOLVEX_TRACK_CLUSTERS;
    const Catalogue catalogue = CreateCatalogue(callback, user, catalogue_set_);
    const FirstByteDispatch dispatch(catalogue);

    const uint32_t cluster_size = geometry_.bytes_per_cluster;
    const uint32_t bound = geometry_.cluster_bound;
    if (!reader_ || cluster_size == 0) return true;
    const uint32_t block_bytes = block_size / cluster_size * cluster_size;
    // The block is read straight into a buffer of its own, so recognisers
    // can read on through the main reader without disturbing it.
    PageBuffer block(block_bytes);
    if (block_bytes == 0 || block.size() == 0) return true;

    // The scan reads front to back; the kernel reads ahead, and each block
    // asks for the next one while the recognisers work.
    handle_.AdviseSequential();

    uint32_t i = 2;
    bool stop = false;
    while (i < bound && !stop) {
        const uint64_t offset = base_ + geometry_.ClusterToOffset(i, false);
        reader_->SeekCluster(i, false);
        const int64_t got = handle_.ReadAt(offset, block.data(), block_bytes);
        if (got <= 0) break;
        if (uint64_t(got) == block_bytes)
            ::posix_fadvise(handle_.fd(), off_t(offset + block_bytes), off_t(block_bytes),
                            POSIX_FADV_WILLNEED);

        // Clusters past the bound are not the volume's (an embedded volume
        // is followed by its parent's data).
        const uint32_t in_block = uint32_t(std::min<uint64_t>(uint64_t(got) / cluster_size,
                                                              uint64_t(bound - i)));
        if (in_block == 0) break;
        uint32_t available = uint32_t(std::min<uint64_t>(uint64_t(got),
                                                          uint64_t(bound - i) * cluster_size));
        const uint8_t* data = block.data();

        for (uint32_t k = 0; k < in_block;) {
            uint64_t size = 0;
            const char* extension = nullptr;
            uint32_t first_cluster = i;
            int32_t kind = 0;
            bool go_on = true;
            const int32_t found = int32_t(files_.size());
            for (auto it = dispatch.begin(data[0]), end = dispatch.end(data[0]); it != end; ++it) {
                Plugin* recogniser = *it;
                go_on = recogniser->Recognize(data, available, *reader_, i, bound, cluster_size,
                                              found, size, extension, first_cluster);
                if (!go_on || size != 0) {
                    kind = recogniser->GetKind();
                    break;
                }
            }
            const bool recorded = go_on && size != 0;
            if (recorded) {
                files_.emplace_back("", extension ? extension : "", u"", "", u"", uint32_t(size),
                                    uint32_t(size >> 32), 0, first_cluster, first_cluster, kind);
                files_.back().state = KOLVEX_STATE_UNKNOWN_FOUND;
            }
            ++i;
            ++k;
            data += cluster_size;
            available -= cluster_size;
            if (recorded && k == in_block) break;  // next block without a progress call
            if (callback && callback(nullptr, nullptr, 0, uint32_t(size), uint32_t(size >> 32),
                                     int32_t(files_.size()), i, bound, user) == 0) {
                stop = true;
                break;
            }
        }
    }
    return true;
}

}  // namespace kolvex
