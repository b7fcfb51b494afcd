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

bool RiffPlugin::RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) {
    const ByteView view(context.data, context.available);
    if (!view.equals(0, "RIFF", 4) || !view.has_range(8, 4)) return true;
    // The header's length plus the 8 header bytes, in 32 bits as stored.
    const uint32_t length = view.le32(4) + 8u;
    const uint32_t cluster = context.cluster, bound = context.cluster_bound;
    if (length == 0 || context.cluster_size == 0 || cluster >= bound) return true;
    if (length / context.cluster_size >= bound - cluster) return true;
    for (const FormType& form : kForms) {
        if (view.equals(8, form.type, 4)) return Report(context, result, length, form.extension);
    }
    return true;
}

}  // namespace kolvex
