// SPDX-License-Identifier: GPL-3.0-or-later
#include "recognisers/riff_plugin.h"

#include <cstring>

#include "platform/byte_view.h"

namespace kolvex {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kSignature = "RIFF"sv;

struct FormType {
    char type[5];
    const char* extension;
};

constexpr FormType kForms[] = {
    {"AVI ", "avi"}, {"WAVE", "wav"}, {"RMID", "rmi"},
    {"RDIB", "rdi"}, {"RMMP", "mmp"}, {"PAL ", "pal"},
};

// The length the RIFF header gives, when the form is one of ours and the
// file fits in the clusters left; the form names the extension.
uint64_t MeasureRiff(const ClusterContext& context, Measure& measure) {
    const ByteView& view = context.bytes;
    if (!view.has_range(8, 4)) return 0;
    // The header's length plus the 8 header bytes, in 32 bits as stored.
    const uint32_t length = view.le32(4) + 8u;
    const uint32_t cluster = context.cluster, bound = context.cluster_bound;
    if (length == 0 || context.cluster_size == 0 || cluster >= bound) return 0;
    if (length / context.cluster_size >= bound - cluster) return 0;
    for (const FormType& form : kForms) {
        if (!view.equals(8, form.type, 4)) continue;
        measure.extension = form.extension;
        return length;
    }
    return 0;
}

constexpr MeasuredFormat kFormat{
    .kind = kind::kRiff, .signature = kSignature, .measure = MeasureRiff};

}  // namespace

RiffPlugin::RiffPlugin(ScanCallback callback, intptr_t user)
    : MeasuredPlugin(callback, user, kFormat) {}

}  // namespace kolvex
