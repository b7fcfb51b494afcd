// SPDX-License-Identifier: GPL-3.0-or-later
// Driver for bench/catalogue-cost.sh: what the complete catalogue of
// recognisers costs on clusters that match nothing. The same full scan of one
// image runs with every recogniser and with the image-only set, through the
// same code, alternating which goes first in each round.
//
//   kolvex_catalogue_cost IMAGE [ROUNDS] [MIN_RATIO]
//
// Prints a table of median throughputs (wall and CPU time) and the median of
// the per-round ratios full / image-only; exits 1 when that ratio is below
// MIN_RATIO (default 0.85), 2 when the arguments or a scan fail.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fat/fat_undeleter.h"
#include "fullscan/full_scan.h"
#include "kolvex.h"
#include "platform/file_handle.h"
#include "recognisers/catalogue.h"

namespace {

constexpr uint32_t kBlockSize = 8u << 20;  // as the C interface's callers pass

struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of this process, user and system
    size_t records = 0;
};

double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

uint8_t OnScan(void*, const char*, int32_t, uint32_t, uint32_t, int32_t, uint32_t, uint32_t,
               intptr_t) {
    return 1;
}

bool ScanOnce(const std::string& image, kolvex::CatalogueSet set, Run& run) {
    kolvex::FileHandle handle = kolvex::FileHandle::OpenVolume(image);
    if (!handle.valid()) return false;
    kolvex::FullScan scanner;
    scanner.SetCatalogueSet(set);
    const double wall = Now(CLOCK_MONOTONIC);
    const double cpu = Now(CLOCK_PROCESS_CPUTIME_ID);
    const bool ok = scanner.ScanHandle(std::move(handle), OnScan, 0, kBlockSize);
    run.cpu = Now(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    run.wall = Now(CLOCK_MONOTONIC) - wall;
    run.records = scanner.files().size();
    return ok;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kolvex_catalogue_cost IMAGE [ROUNDS] [MIN_RATIO]\n");
        return 2;
    }
    const std::string image = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    const double min_ratio = argc > 3 ? std::atof(argv[3]) : 0.85;
    if (rounds < 1) {
        std::fprintf(stderr, "kolvex_catalogue_cost: ROUNDS must be at least 1\n");
        return 2;
    }
    uint64_t bytes = 0;
    uint32_t sector = 0;
    {
        kolvex::FileHandle probe = kolvex::FileHandle::OpenVolume(image);
        if (!probe.valid() || !probe.QueryGeometry(bytes, sector) || bytes == 0) {
            std::fprintf(stderr, "kolvex_catalogue_cost: cannot open %s\n", image.c_str());
            return 2;
        }
    }

    // One untimed scan of each first: caches and the allocator settle.
    Run warm;
    if (!ScanOnce(image, kolvex::CatalogueSet::Full, warm) ||
        !ScanOnce(image, kolvex::CatalogueSet::ImagesOnly, warm)) {
        std::fprintf(stderr, "kolvex_catalogue_cost: scan failed, error %u\n",
                     KolvexGetLastError());
        return 2;
    }

    std::vector<Run> full, images;
    std::vector<double> wall_ratios, cpu_ratios;
    for (int r = 0; r < rounds; ++r) {
        Run f, i;
        // Alternating order, so that a drift in the machine's load falls on
        // both sets alike.
        const bool full_first = r % 2 == 0;
        bool ok = full_first ? ScanOnce(image, kolvex::CatalogueSet::Full, f) : true;
        ok = ok && ScanOnce(image, kolvex::CatalogueSet::ImagesOnly, i);
        if (!full_first) ok = ok && ScanOnce(image, kolvex::CatalogueSet::Full, f);
        if (!ok) {
            std::fprintf(stderr, "kolvex_catalogue_cost: scan failed, error %u\n",
                         KolvexGetLastError());
            return 2;
        }
        full.push_back(f);
        images.push_back(i);
        // Throughput ratio full / image-only = time ratio image-only / full.
        wall_ratios.push_back(i.wall / f.wall);
        cpu_ratios.push_back(i.cpu / f.cpu);
    }

    auto throughput = [&](const std::vector<Run>& runs, double Run::*field) {
        std::vector<double> values;
        for (const Run& run : runs) values.push_back(double(bytes) / (run.*field) / 1e9);
        return Median(values);
    };
    const double ratio = Median(wall_ratios);
    std::printf("| catalogue | recognisers | records | wall GB/s | CPU GB/s |\n");
    std::printf("|---|---:|---:|---:|---:|\n");
    using kolvex::CatalogueSet;
    const size_t image_count = kolvex::CreateCatalogue(nullptr, 0, CatalogueSet::ImagesOnly).size();
    const size_t full_count = kolvex::CreateCatalogue(nullptr, 0, CatalogueSet::Full).size();
    std::printf("| image-only | %zu | %zu | %.2f | %.2f |\n", image_count, images.front().records,
                throughput(images, &Run::wall), throughput(images, &Run::cpu));
    std::printf("| full | %zu | %zu | %.2f | %.2f |\n", full_count, full.front().records,
                throughput(full, &Run::wall), throughput(full, &Run::cpu));
    std::printf("| ratio full / image-only (median of %d rounds) | | | %.3f | %.3f |\n", rounds,
                ratio, Median(cpu_ratios));
    std::printf("\nimage %s, %llu bytes; target: wall ratio >= %.2f\n", image.c_str(),
                static_cast<unsigned long long>(bytes), min_ratio);
    if (ratio < min_ratio) {
        std::printf("MISSED: the full catalogue runs at %.1f%% of the image-only speed\n",
                    ratio * 100);
        return 1;
    }
    return 0;
}
