#include "recognisers/riff_plugin.h"

#include <cstring>

#include "platform/byte_view.h"

namespace kolvex {
namespace {

struct FormType {
    char type[5];
    const char* extension;
};

constexpr FormType kForms[] = {
    {"AVI ", "avi"}, {"WAVE", "wav"}, {"RMID", "rmi"},
    {"RDIB", "rdi"}, {"RMMP", "mmp"}, {"PAL ", "pal"},
};

}  // namespace

bool RiffPlugin::Recognize(const uint8_t* data, uint32_t available, VolumeReader&, uint32_t cluster,
                           uint32_t cluster_bound, uint32_t cluster_size, int32_t found_count,
                           uint64_t& size, const char*& extension, uint32_t&) {
    size = 0;
    const ByteView view(data, available);
    if (!view.equals(0, "RIFF", 4) || !view.has_range(8, 4)) return true;
    // The header's length plus the 8 header bytes, in 32 bits as stored.
    const uint32_t length = view.le32(4) + 8u;
    if (length == 0 || cluster_size == 0 || cluster >= cluster_bound) return true;
    if (length / cluster_size >= cluster_bound - cluster) return true;
    for (const FormType& form : kForms) {
        if (std::memcmp(data + 8, form.type, 4) != 0) continue;
        size = length;
        extension = form.extension;
        return Report(nullptr, extension, GetKind(), size, found_count, cluster, cluster_bound);
    }
    return true;
}

}  // namespace kolvex
