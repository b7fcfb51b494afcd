// SPDX-License-Identifier: GPL-3.0-or-later
// Two-piece joins of MPEG streams in the full scan: a stream whose walk stops
// at a cluster boundary without an end code was often written around other
// files. Its continuation is a later cluster from which the walk goes on with
// the same stream: for program streams its clock references and time stamps,
// for transport streams its packets' counters and programme clock.
#pragma once

#include <cstdint>

#include "carving/cluster_scan.h"
#include "carving/jpeg_gap.h"

namespace kolvex {

class MpegGapCarver {
public:
    // Continuations are looked for this many bytes' worth of clusters on.
    static constexpr uint64_t kMaxGapBytes = 8ull << 20;
    // How far past the join the walk must agree with the first piece's
    // clocks, and how far a clock may step from one pack or frame to the next.
    static constexpr uint64_t kCheckedBytes = 64u << 10;
    static constexpr int64_t kMaxClockStep = 90000;  // one second of 90 kHz ticks

    // For a program stream (a pack header) whose walk ended without an end
    // code, or a transport stream (a sync byte), starting at cluster and
    // measured by the scan to that many bytes. size 0: no continuation that
    // agrees.
    static GapJoin Find(const ScanVolume& volume, uint32_t cluster, uint64_t measured);
};

}  // namespace kolvex
