#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fast scan of a FAT32 volume with 10,000 files in 100 folders (about 30,000
# directory entries with their long names), half of the files deleted:
# our listing against `fls -r -d` of The Sleuth Kit on the same image, and
# the peak memory of our listing.
#
#   bench/fat-fast-scan.sh            (BUILD_DIR=build, RUNS=7)
#
# Targets: wall time at most 0.5 x fls's; peak memory above the idle
# process at most 2 x (FAT size + the records' own size).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-7}
data=${BENCH_DATA:-$build/bench-data}
driver=$build/bench/kolvex_fat_bench

source "$root/bench/common.bash"
require_tools mkfs.fat mcopy mdel fls /usr/bin/time
build_driver

export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262347200 TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$data"
img=$data/fast-scan.img
stamp=$(md5sum <"$0" | cut -d' ' -f1)
if [[ ! -f "$img" || "$(cat "$img.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "building $img ..." >&2
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    # 100 folders x (50 kept + 50 to delete) files of 200..2,000 bytes.
    awk -v dir="$tree" 'BEGIN {
        for (d = 1; d <= 100; d++) {
            folder = sprintf("%s/Album %03d", dir, d)
            system("mkdir -p \"" folder "\"")
            for (f = 1; f <= 100; f++) {
                kind = f % 2 ? "gone" : "keep"
                name = sprintf("%s/%s_%05d holiday notes.txt", folder, kind, d * 100 + f)
                size = 200 + (d * 7919 + f * 104729) % 1800
                line = sprintf("album %d file %d ", d, f)
                text = ""
                while (length(text) < size) text = text line
                printf "%s", substr(text, 1, size) > name
                close(name)
            }
        }
    }'
    rm -f "$img"
    truncate -s 64M "$img"
    mkfs.fat --invariant -F 32 -s 1 -i 0b0ec0de -n FASTSCAN "$img" >/dev/null
    mcopy -s -i "$img" "$tree"/* ::/
    for d in $(seq -f '%03g' 1 100); do
        mdel -i "$img" "::/Album $d/gone_*.txt"
    done
    echo "$stamp" >"$img.stamp"
    rm -rf "$tree"
fi

# Median wall time in microseconds of RUNS runs of a command.
median_us() {
    local times=() i s e
    for ((i = 0; i < runs; i++)); do
        s=$(date +%s%N)
        "$@" >/dev/null
        e=$(date +%s%N)
        times+=($(((e - s) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

ours_count=$("$driver" scan "$img" | wc -l)
fls_count=$(fls -r -d "$img" | wc -l)
"$driver" scan "$img" >/dev/null   # warm both up on the same cached image
ours_us=$(median_us "$driver" scan "$img")
fls_us=$(median_us fls -r -d "$img")

peak_kb=$(/usr/bin/time -f %M "$driver" scan "$img" 2>&1 >/dev/null | tail -1)
idle_kb=$(/usr/bin/time -f %M "$driver" idle 2>&1 >/dev/null | tail -1)
declare -A fp
while IFS=$'\t' read -r k v; do fp[$k]=$v; done < <("$driver" footprint "$img")
budget_kb=$(((2 * (fp[fat_bytes] + fp[record_bytes])) / 1024))
used_kb=$((peak_kb - idle_kb))

ratio=$(echo "scale=3; $ours_us / $fls_us" | bc)
echo "fat fast scan: $(date -u +%F), $(nproc) cores, image 64 MiB FAT32, 512-byte clusters"
echo "  listed: ours $ours_count records, fls -r -d $fls_count entries"
printf '  wall (median of %d): ours %.1f ms, fls %.1f ms, ratio %s (target <= 0.5)\n' \
    "$runs" "$(echo "$ours_us / 1000" | bc -l)" "$(echo "$fls_us / 1000" | bc -l)" "$ratio"
echo "  peak memory: ${peak_kb} KiB, idle process ${idle_kb} KiB, scan ${used_kb} KiB"
echo "  budget: 2 x (FAT ${fp[fat_bytes]} B + ${fp[records]} records ${fp[record_bytes]} B) = ${budget_kb} KiB"
status=0
if [[ $(echo "$ratio > 0.5" | bc) == 1 ]]; then echo "  TIME TARGET MISSED"; status=1; fi
if ((used_kb > budget_kb)); then echo "  MEMORY TARGET MISSED"; status=1; fi
exit $status
