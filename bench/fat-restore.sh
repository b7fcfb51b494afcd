#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Restore of a deleted, contiguous 200 MiB file from a FAT32 volume: ours
# against `icat -r` of The Sleuth Kit, both writing into the same folder
# from the same cached image. Both copies are checked against the original.
#
#   bench/fat-restore.sh            (BUILD_DIR=build, RUNS=5)
#
# Target: ours at least as fast as icat (ratio <= 1).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-5}
data=${BENCH_DATA:-$build/bench-data}
driver=$build/bench/kolvex_fat_bench

source "$root/bench/common.bash"
require_tools mkfs.fat mcopy mdel fls icat
build_driver

export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262347200 TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$data"
img=$data/restore.img
size=$((200 * 1024 * 1024))
stamp=$(md5sum <"$0" | cut -d' ' -f1)
if [[ ! -f "$img" || ! -f "$img.md5" || "$(cat "$img.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "building $img ..." >&2
    # Random bytes: nothing in the path can shortcut incompressible data.
    src=$(mktemp)
    trap 'rm -f "$src"' EXIT
    head -c "$size" /dev/urandom >"$src"
    rm -f "$img"
    truncate -s 300M "$img"
    mkfs.fat --invariant -F 32 -s 8 -i 0b0ec0de -n RESTORE "$img" >/dev/null
    mcopy -i "$img" "$src" ::/BIG.BIN
    mdel -i "$img" ::/BIG.BIN
    md5sum <"$src" | cut -d' ' -f1 >"$img.md5"
    rm -f "$src"
    echo "$stamp" >"$img.stamp"
fi
want=$(cat "$img.md5")
inode=$(fls -r -d "$img" | awk -F'\t' '/_IG\.BIN$/ { split($1, a, " "); sub(":", "", a[3]); print a[3] }')
[[ -n "$inode" ]] || { echo "fls does not list the deleted BIG.BIN" >&2; exit 1; }

out=$(mktemp -d "$data/restore-out.XXXXXX")
trap 'rm -rf "$out"' EXIT
ours() { rm -f "$out/ours.bin"; "$driver" restore "$img" "?IG.BIN" "$out/ours.bin"; }
theirs() { rm -f "$out/icat.bin"; icat -r "$img" "$inode" >"$out/icat.bin"; }

median_us() {
    local times=() i s e
    for ((i = 0; i < runs; i++)); do
        s=$(date +%s%N)
        "$@"
        e=$(date +%s%N)
        times+=($(((e - s) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

cat "$img" >/dev/null   # bring the image into the page cache for both
ours_us=$(median_us ours)
icat_us=$(median_us theirs)
ours_md5=$(md5sum <"$out/ours.bin" | cut -d' ' -f1)
icat_md5=$(md5sum <"$out/icat.bin" | cut -d' ' -f1)

ratio=$(echo "scale=3; $ours_us / $icat_us" | bc)
echo "fat restore: $(date -u +%F), $(nproc) cores, 200 MiB deleted contiguous file, FAT32 4 KiB clusters"
printf '  wall (median of %d): ours %.0f ms, icat -r %.0f ms, ratio %s (target <= 1)\n' \
    "$runs" "$(echo "$ours_us / 1000" | bc -l)" "$(echo "$icat_us / 1000" | bc -l)" "$ratio"
echo "  md5: original $want, ours $ours_md5, icat $icat_md5"
status=0
[[ "$ours_md5" == "$want" ]] || { echo "  OUR COPY DIFFERS"; status=1; }
if [[ $(echo "$ratio > 1" | bc) == 1 ]]; then echo "  TIME TARGET MISSED"; status=1; fi
exit $status
