#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fast scan of an NTFS volume with about 20,000 files in 220 nested folders,
# 13,000 of them deleted (6,000 inside deleted folders, 7,000 in live ones),
# made with mkntfs and filled and emptied through an ntfs-3g FUSE mount: our
# listing against `fls -r -d` (The Sleuth Kit) and `ntfsundelete --scan`
# (ntfs-3g) on the same image, and the peak memory of our listing.
#
#   bench/ntfs-fast-scan.sh            (BUILD_DIR=build, RUNS=11)
#   FILES_PER_SET=5000 RUNS=3 bench/ntfs-fast-scan.sh
#       the same shape at a million MFT records (200 sets of 5,000 files of
#       100 to 600 bytes, resident in their records; 2 GiB image, about ten
#       minutes to build through FUSE); the time target is then the
#       ntfsundelete ratio at most 1, and fls (minutes per run there) is
#       left out unless FLS=1.
#
# Building the image needs root (the FUSE mount); it is made once and kept.
# Targets: wall time at most 0.5 x the faster peer's; peak memory above the
# idle process at most the MFT's size plus the records' own size.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-11}
data=${BENCH_DATA:-$build/bench-data}
# The driver runs one engine operation through the C interface, which opens
# NTFS volumes with the NTFS undeleter.
driver=$build/bench/kolvex_fat_bench

source "$root/bench/common.bash"
require_tools mkntfs ntfs-3g fls istat ntfsundelete /usr/bin/time bc
build_driver

# fuse3 names it fusermount3; older systems fusermount.
unmount() { fusermount3 -u "$1" 2>/dev/null || fusermount -u "$1" 2>/dev/null || umount "$1"; }

export TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$data"
per_set=${FILES_PER_SET:-100}
if ((per_set == 100)); then
    img=$data/ntfs-fast-scan.img image_size=256M size_min=200 size_span=2800 ratio_target=0.5
else
    img=$data/ntfs-fast-scan-$per_set.img image_size=$(((per_set / 100 + 1) * 44))M size_min=100 size_span=500
    ratio_target=1
fi
with_fls=${FLS:-$((per_set == 100))}
stamp=$(md5sum <"$0" | cut -d' ' -f1)
if [[ ! -f "$img" || "$(cat "$img.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "building $img (mkntfs, ntfs-3g; a minute or two) ..." >&2
    mnt=$(mktemp -d)
    trap 'mountpoint -q "$mnt" && unmount "$mnt"; rmdir "$mnt"' EXIT
    rm -f "$img"
    truncate -s "$image_size" "$img"
    mkntfs -F -f -q -T -c 4096 -L FASTSCAN "$img" >/dev/null 2>&1
    ntfs-3g "$img" "$mnt"
    # 20 albums x 10 sets x 100 files of 200..3,000 bytes (small ones stay
    # resident in their records).
    awk -v dir="$mnt" -v per_set="$per_set" -v size_min="$size_min" -v size_span="$size_span" 'BEGIN {
        for (a = 1; a <= 20; a++) for (s = 1; s <= 10; s++) {
            folder = sprintf("%s/Album %02d/Set %02d", dir, a, s)
            system("mkdir -p \"" folder "\"")
            for (f = 1; f <= per_set; f++) {
                name = sprintf("%s/photo notes %02d-%02d-%03d.txt", folder, a, s, f)
                size = size_min + (a * 7919 + s * 104729 + f * 1299709) % size_span
                line = sprintf("album %d set %d file %d ", a, s, f)
                text = ""
                while (length(text) < size) text = text line
                printf "%s", substr(text, 1, size) > name
                close(name)
            }
        }
    }'
    sync
    for a in $(seq -f '%02g' 1 20); do
        # Whole sets: deleted folders holding deleted files.
        rm -rf "$mnt/Album $a/Set 01" "$mnt/Album $a/Set 02" "$mnt/Album $a/Set 03"
        # Every other file of the other sets, their folders live.
        for s in $(seq -f '%02g' 4 10); do
            rm -f "$mnt/Album $a/Set $s/"photo\ notes\ *-*-*[13579].txt
        done
    done
    sync
    unmount "$mnt"
    rmdir "$mnt"
    trap - EXIT
    echo "$stamp" >"$img.stamp"
fi

listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$driver" scan "$img" >"$listing"
ours_count=$(wc -l <"$listing")
in_deleted_sets=$(grep -c '\\Set 0[123]\\' "$listing" || true)
fls_count=$( ((with_fls)) && fls -r -d "$img" | wc -l || echo -)
nu_count=$(ntfsundelete "$img" --scan 2>/dev/null | grep -cE '^[0-9]+ ' || true)
mft_records=$(($(istat "$img" 0 | awk '/^Type: \$DATA/ { for (i = 1; i <= NF; i++) if ($i == "size:") print $(i + 1) }' | head -1) / 1024))

# The three take turns, so a change in the machine's load hits all alike.
ours_t=() fls_t=() nu_t=()
for ((i = 0; i < runs; i++)); do
    ours_t+=("$(once_us "$driver" scan "$img")")
    if ((with_fls)); then fls_t+=("$(once_us fls -r -d "$img")"); else fls_t+=(999999999999); fi
    nu_t+=("$(once_us ntfsundelete "$img" --scan)")
done
ours_us=$(printf '%s\n' "${ours_t[@]}" | median)
fls_us=$(printf '%s\n' "${fls_t[@]}" | median)
nu_us=$(printf '%s\n' "${nu_t[@]}" | median)
best_us=$((fls_us < nu_us ? fls_us : nu_us))

# Memory: the MFT's size, and per record the FoundFile object (224 bytes on
# x86-64) with its name and path where they leave the string's own storage.
mft_bytes=$(istat "$img" 0 | awk '/^Type: \$DATA/ { for (i = 1; i <= NF; i++) if ($i == "size:") print $(i + 1) }' | head -1)
record_bytes=$(awk -F'\t' '{
        n = split($1, parts, "\\")
        name = parts[n]; path = substr($1, 1, length($1) - length(name) - 1)
        bytes += 224
        if (length(name) > 7) bytes += 2 * (length(name) + 1)
        if (length(path) > 7) bytes += 2 * (length(path) + 1)
    } END { print bytes + 0 }' "$listing")
peak_kb=$(/usr/bin/time -f %M "$driver" scan "$img" 2>&1 >/dev/null | tail -1)
idle_kb=$(/usr/bin/time -f %M "$driver" idle 2>&1 >/dev/null | tail -1)
used_kb=$((peak_kb - idle_kb))
budget_kb=$(((mft_bytes + record_bytes) / 1024))

ratio=$(echo "scale=3; $ours_us / $best_us" | bc)
echo "ntfs fast scan: $(date -u +%F), $(nproc) cores, image $image_size NTFS, 4 KiB clusters, $mft_records MFT records"
echo "  listed: ours $ours_count deleted files ($in_deleted_sets in deleted folders), fls -r -d $fls_count entries, ntfsundelete --scan $nu_count files"
if ((with_fls)); then
    printf '  wall (median of %d): ours %.1f ms, fls %.1f ms, ntfsundelete %.1f ms, ratio to the faster %s (target <= %s)\n' \
        "$runs" "$(echo "$ours_us / 1000" | bc -l)" "$(echo "$fls_us / 1000" | bc -l)" \
        "$(echo "$nu_us / 1000" | bc -l)" "$ratio" "$ratio_target"
else
    printf '  wall (median of %d): ours %.1f ms, ntfsundelete %.1f ms\n' \
        "$runs" "$(echo "$ours_us / 1000" | bc -l)" "$(echo "$nu_us / 1000" | bc -l)"
fi
nu_ratio=$(echo "scale=3; $ours_us / $nu_us" | bc)
# CPU time (user and system) of one run each: steadier than the wall time
# on a shared machine, where both mostly wait for the MFT's pages.
cpu_s() { /usr/bin/time -f '%U %S' "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1 + $2 }'; }
ours_cpu=$(cpu_s "$driver" scan "$img")
nu_cpu=$(cpu_s ntfsundelete "$img" --scan)
echo "  ratio to ntfsundelete $nu_ratio (target <= $ratio_target for the million); CPU time ours ${ours_cpu} s, ntfsundelete ${nu_cpu} s, ratio $(echo "scale=3; $ours_cpu / $nu_cpu" | bc)"
echo "  peak memory: ${peak_kb} KiB, idle process ${idle_kb} KiB, scan ${used_kb} KiB"
echo "  budget: MFT ${mft_bytes} B + ${ours_count} records ${record_bytes} B = ${budget_kb} KiB"
status=0
if ((mft_records < 20000 || ours_count < 5000)); then echo "  IMAGE TOO SMALL"; status=1; fi
if ((per_set == 100)) && [[ $(echo "$ratio > $ratio_target" | bc) == 1 ]]; then echo "  TIME TARGET MISSED"; status=1; fi
if ((per_set != 100)) && [[ $(echo "$nu_ratio > $ratio_target" | bc) == 1 ]]; then echo "  TIME TARGET MISSED"; status=1; fi
if ((used_kb > budget_kb)); then echo "  MEMORY TARGET MISSED"; status=1; fi
exit $status
