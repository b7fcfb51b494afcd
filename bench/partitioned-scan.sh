#!/usr/bin/env bash
# A whole disk of 1 TiB (sparse GPT image, four partitions: two FAT32, two
# exFAT) against the same layout on 4 GiB: the fast scan's wall time and
# peak memory (RSS) of vormand-cli. exFAT reads its FAT and bitmap through
# small page caches, so its cost stays flat; FAT32 keeps its FAT in memory
# (4 bytes per cluster), which grows with the partition.
#
#   bench/partitioned-scan.sh       (BUILD_DIR, default build; needs root
#                                    for the loop devices mkfs.exfat writes
#                                    through, else four FAT32 partitions)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=$build/cli/vormand-cli
data=${BENCH_DATA:-$build/bench-data}/partitioned
[[ -x $cli ]] || { echo "partitioned-scan: build vormand-cli first" >&2; exit 3; }
mkdir -p "$data"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 XDG_DATA_HOME=$data/home XDG_CONFIG_HOME=$data/home

make_disk() {  # image total-size part-mib
    local img=$1 total=$2 part=$3 i start
    [[ -f $img.done ]] && return
    rm -f "$img"
    truncate -s "$total" "$img"
    {
        echo "label: gpt"
        for i in 0 1 2 3; do echo "start=$((2048 + i * part * 2048)), size=$((part * 2048 - 4096)), type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"; done
    } | sfdisk -q "$img"
    for i in 0 1 2 3; do
        start=$((2048 + i * part * 2048))
        if ((i >= 2)) && [[ $(id -u) == 0 ]] && command -v mkfs.exfat >/dev/null; then
            local loop
            loop=$(losetup -f --show -o $((start * 512)) --sizelimit $(((part * 2048 - 4096) * 512)) "$img")
            mkfs.exfat "$loop" >/dev/null
            losetup -d "$loop"
        else
            mkfs.fat -F 32 -s $((part >= 65536 ? 64 : 8)) --offset="$start" "$img" $(((part * 2048 - 4096) / 2)) >/dev/null 2>&1
            head -c 100000 /dev/urandom >"$data/f"
            mcopy -i "$img@@$((start * 512))" "$data/f" ::/gone.bin
            mdel -i "$img@@$((start * 512))" ::/gone.bin
        fi
    done
    touch "$img.done"
}
make_disk "$data/disk-1t.img" 1T 262144
make_disk "$data/disk-4g.img" 4G 1024

printf '| disk | wall time | peak RSS |\n|---|---:|---:|\n'
for img in disk-4g disk-1t; do
    /usr/bin/time -o "$data/time" -f '%e %M' "$cli" scan "$data/$img.img" --fast --types any --json --no >/dev/null 2>&1 || true
    read -r wall rss <"$data/time"
    printf '| %s | %s s | %s KiB |\n' "$img" "$wall" "$rss"
done
