// SPDX-License-Identifier: GPL-3.0-or-later
// A recogniser that keeps nothing from one cluster to the next but how far
// its walks read: its format says what a file starts with and how to
// measure one, and every file it measures is reported under the format's
// kind.
#pragma once

#include <string_view>

#include "recognisers/plugin.h"

namespace kolvex {

struct MeasuredFormat {
    int32_t kind = kind::kNone;
    std::string_view signature = {};  // what every file starts with; may be empty
    // Without a signature: what a file may start with.
    FirstBytes first_bytes = FirstBytes::Any();
    const char* extension = nullptr;  // reported unless the measure names another
    // The length of the file that starts at the cluster, or 0 when none does;
    // it may name another extension and says how far it read. The reader is
    // left where it was.
    uint64_t (*measure)(const ClusterContext& context, Measure& measure) = nullptr;
};

class MeasuredPlugin : public Plugin {
public:
    MeasuredPlugin(ScanCallback callback, intptr_t user, const MeasuredFormat& format)
        : Plugin(callback, user, format.kind, format.first_bytes, format.signature),
          format_(format) {}

protected:
    bool RecognizeCandidate(const ClusterContext& context, RecogniseResult& result) final {
        if (memo_.Covers(context.cluster)) return true;
        Measure measure{format_.extension};
        const uint64_t size = format_.measure(context, measure);
        memo_.Walked(context, size, measure.walked);
        return Report(context, result, size, measure.extension, format_.kind);
    }

private:
    MeasuredFormat format_;
    WalkMemo memo_;
};

}  // namespace kolvex
