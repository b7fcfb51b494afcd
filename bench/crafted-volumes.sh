#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Listing, with every file's state, of two hostile volumes the engine's tests
# build byte by byte: CPU time and peak memory of the whole run.
#
#   NTFS: live folders nested 2,000 deep, 255-character names, a deleted
#         file in each (a 4.5 MiB image). A path per folder built by walking
#         up from each took 2 GB and 80 s.
#   exFAT: 3,000 deleted files in the root, each claiming the whole 4 GiB
#         heap (a sparse 4 GiB image), without and with an allocation bitmap
#         marking the heap in use. Counting cluster by cluster took 165 s.
#
#   bench/crafted-volumes.sh            (BUILD_DIR=build)
#
# Targets, per image: at most 20 s of CPU time and 400 MiB peak memory.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}
# Lists through the C interface, names and state of every record.
driver=$build/bench/kolvex_fat_bench
writer=$build/bench/kolvex_crafted_images

source "$root/bench/common.bash"
require_tools /usr/bin/time
build_driver
driver=$writer build_driver

mkdir -p "$data"
stamp=$(md5sum <"$root/tests/engine/crafted_volumes.h" | cut -d' ' -f1)
make_image() {  # name, writer arguments
    local img=$data/$1
    shift
    if [[ ! -f "$img" || "$(cat "$img.stamp" 2>/dev/null)" != "$stamp" ]]; then
        "$writer" "$1" "$img" "${@:2}"
        echo "$stamp" >"$img.stamp"
    fi
    echo "$img"
}
ntfs=$(make_image crafted-ntfs-deep.img ntfs-deep)
exfat=$(make_image crafted-exfat-claims.img exfat-claims)
exfat_bitmap=$(make_image crafted-exfat-claims-bitmap.img exfat-claims bitmap)

echo "crafted volumes: $(date -u +%F), $(nproc) cores; listing with names and state"
status=0
for img in "$ntfs" "$exfat" "$exfat_bitmap"; do
    out=$(mktemp)
    /usr/bin/time -f '%U %S %M' -o "$out.time" "$driver" scan "$img" >"$out"
    read -r user sys peak_kb <"$out.time"
    records=$(wc -l <"$out")
    cpu=$(echo "$user + $sys" | bc)
    printf '  %-32s %5d records, CPU %6.2f s, peak %7d KiB\n' "$(basename "$img")" "$records" "$cpu" "$peak_kb"
    if [[ $(echo "$cpu > 20" | bc) == 1 ]]; then echo "  TIME TARGET MISSED"; status=1; fi
    if ((peak_kb > 400 * 1024)); then echo "  MEMORY TARGET MISSED"; status=1; fi
    rm -f "$out" "$out.time"
done
exit $status
