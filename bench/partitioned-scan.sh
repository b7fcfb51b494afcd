#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole disks of 256 GiB and 1 TiB (sparse GPT images, four partitions
# each): the fast scan's wall time and peak memory (RSS) of vormand-cli on
# the whole disk. Half of each disk is one FAT32 partition with 4 KiB
# clusters (128 MiB and 512 MiB of FAT per copy), then an exFAT, a FAT32
# with 32 KiB clusters and another exFAT. Every partition holds a deleted
# file, so every one is walked. The FAT and exFAT tables are read through
# small page caches, so memory should not grow with the disk.
#
#   bench/partitioned-scan.sh       (BUILD_DIR, default build; needs root
#                                    for the loop devices mkfs.exfat writes
#                                    through, else FAT32 in their place)
#   BEFORE_LIB=DIR  also run with the libkolvex.so.0 in DIR (an older build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=$build/cli/vormand-cli
data=${BENCH_DATA:-$build/bench-data}/partitioned
[[ -x $cli ]] || { echo "partitioned-scan: build vormand-cli first" >&2; exit 3; }
mkdir -p "$data"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 XDG_DATA_HOME=$data/home XDG_CONFIG_HOME=$data/home

# make_disk IMAGE SIZE_GIB: p1 half the disk, p2 a quarter, p3 and p4 an
# eighth each (less 2 MiB for the tables).
make_disk() {
    local img=$1 gib=$2 i
    local stamp="v2 $gib"
    [[ -f $img.done && $(cat "$img.done") == "$stamp" ]] && return
    rm -f "$img" "$img.done"
    truncate -s "${gib}G" "$img"
    local mib=$((gib * 1024))
    local starts=(1 $((mib / 2)) $((mib * 3 / 4)) $((mib * 7 / 8)))
    local ends=($((mib / 2)) $((mib * 3 / 4)) $((mib * 7 / 8)) $((mib - 1)))
    {
        echo "label: gpt"
        for i in 0 1 2 3; do
            echo "start=$((starts[i] * 2048)), size=$(((ends[i] - starts[i]) * 2048)), type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"
        done
    } | sfdisk -q "$img"
    for i in 0 1 2 3; do
        local start=$((starts[i] * 2048)) sectors=$(((ends[i] - starts[i]) * 2048))
        if ((i % 2 == 1)) && [[ $(id -u) == 0 ]] && command -v mkfs.exfat >/dev/null; then
            local loop
            loop=$(losetup -f --show -o $((start * 512)) --sizelimit $((sectors * 512)) "$img")
            mkfs.exfat "$loop" >/dev/null
            losetup -d "$loop"
        else
            mkfs.fat -F 32 -s $((i == 0 ? 8 : 64)) --offset="$start" "$img" $((sectors / 2)) >/dev/null 2>&1
            head -c 100000 /dev/urandom >"$data/f"
            mcopy -i "$img@@$((start * 512))" "$data/f" ::/gone.bin
            mdel -i "$img@@$((start * 512))" ::/gone.bin
        fi
    done
    echo "$stamp" >"$img.done"
}
make_disk "$data/disk-256g.img" 256
make_disk "$data/disk-1t.img" 1024

run() {  # label image [library dir]
    local label=$1 img=$2 lib=${3:-}
    LD_LIBRARY_PATH=$lib /usr/bin/time -o "$data/time" -f '%e %M' \
        "$cli" scan "$img" --fast --types any --json --no >"$data/out" 2>/dev/null || true
    read -r wall rss <"$data/time"
    printf '| %s | %s | %s | %s s | %s KiB |\n' "$(basename "$img" .img)" "$label" \
        "$(grep -c '"name"' "$data/out" || true)" "$wall" "$rss"
}
printf '| disk | build | files listed | wall time | peak RSS |\n|---|---|---:|---:|---:|\n'
for img in disk-256g disk-1t; do
    [[ -n ${BEFORE_LIB:-} ]] && run before "$data/$img.img" "$BEFORE_LIB"
    run now "$data/$img.img"
done
