#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fast scans of a large camera card: a sparse image of 256 GiB holding
# 200,000 small photos in nested camera folders (DCIM/1xxCANON, 200 folders
# of 1,000), three in ten of them deleted, as FAT32 (mkfs.fat, mtools) and as
# exFAT (mkfs.exfat, files copied through an exfat-fuse mount of a loop
# device): wall time and peak memory of our listing; with FLS=1, `fls -r
# -d` (The Sleuth Kit) on the same image as the peer (minutes per run).
#
#   bench/large-card.sh            (BUILD_DIR=build, RUNS=3, CARD_GIB=256, PHOTOS=200000, FLS=0)
#
# Building the images needs root (the loop device and FUSE) and a few
# minutes; they are made once and kept (a few GiB of real data each).
# Target: peak memory above the idle process under 300 MiB.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-3}
data=${BENCH_DATA:-$build/bench-data}
card_gib=${CARD_GIB:-256}
photos=${PHOTOS:-200000}
driver=$build/bench/kolvex_fat_bench

source "$root/bench/common.bash"
require_tools mkfs.fat mcopy mdel mkfs.exfat mount.exfat-fuse losetup fls /usr/bin/time bc
build_driver

export MTOOLS_SKIP_CHECK=1 SOURCE_DATE_EPOCH=1262347200 TZ=UTC LC_ALL=C.UTF-8
mkdir -p "$data"
stamp=$(md5sum <"$0" | cut -d' ' -f1)-$card_gib-$photos
per_folder=1000
folders=$(((photos + per_folder - 1) / per_folder))

work=$(mktemp -d)
loop= mnt=$work/mnt
cleanup() {
    mountpoint -q "$mnt" 2>/dev/null && { fusermount -u "$mnt" 2>/dev/null || umount "$mnt"; }
    [[ -n "$loop" ]] && losetup -d "$loop" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The card's folders as a camera writes them: DCIM/100CANON ... with
# IMG_0001.JPG ...; each photo 2 to 8 KiB starting as a JPEG does.
make_tree() {
    local tree=$1
    /usr/bin/python3 - "$tree" "$folders" "$per_folder" "$photos" <<'EOF'
import os, sys, random
tree, folders, per_folder, photos = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(20260101)
body = bytes(rng.getrandbits(8) for _ in range(8192))
made = 0
for f in range(folders):
    folder = os.path.join(tree, "DCIM", "%dCANON" % (100 + f % 900), "SET%02d" % (f // 900)) if f >= 900 \
        else os.path.join(tree, "DCIM", "%dCANON" % (100 + f))
    os.makedirs(folder, exist_ok=True)
    for i in range(per_folder):
        if made == photos:
            break
        size = 2048 + (made * 7919) % 6144
        with open(os.path.join(folder, "IMG_%04d.JPG" % (i + 1)), "wb") as out:
            out.write(b"\xff\xd8\xff\xe1" + made.to_bytes(4, "little") + body[: size - 8])
        made += 1
EOF
}

fat_img=$data/large-card-fat32.img
exfat_img=$data/large-card-exfat.img
if [[ ! -f "$fat_img" || "$(cat "$fat_img.stamp" 2>/dev/null)" != "$stamp" || ! -f "$exfat_img" ||
      "$(cat "$exfat_img.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "building the $card_gib GiB cards with $photos photos (a few minutes) ..." >&2
    make_tree "$work/tree"
    # Every fourth photo of each folder deleted, by its number's last digits.
    deleted_glob='IMG_*[048].JPG'

    rm -f "$fat_img" && truncate -s "${card_gib}G" "$fat_img"
    mkfs.fat -F 32 -s 64 -n CARD "$fat_img" >/dev/null
    mcopy -s -i "$fat_img" "$work/tree/DCIM" ::/
    # mtools' patterns know * and ? only; one call for every folder.
    patterns=()
    for ((f = 0; f < folders; f++)); do
        if ((f < 900)); then folder=DCIM/$((100 + f))CANON; else folder=DCIM/$((100 + f % 900))CANON/SET$(printf %02d $((f / 900))); fi
        patterns+=("::/$folder/IMG_???0.JPG" "::/$folder/IMG_???4.JPG" "::/$folder/IMG_???8.JPG")
    done
    mdel -i "$fat_img" "${patterns[@]}" 2>/dev/null || true
    echo "$stamp" >"$fat_img.stamp"

    rm -f "$exfat_img" && truncate -s "${card_gib}G" "$exfat_img"
    mkfs.exfat -c 128K -L CARD "$exfat_img" >/dev/null
    loop=$(losetup -f --show "$exfat_img")
    mkdir -p "$mnt"
    mount.exfat-fuse "$loop" "$mnt"
    cp -r "$work/tree/DCIM" "$mnt/"
    find "$mnt/DCIM" -name "$deleted_glob" -delete
    sync
    fusermount -u "$mnt" 2>/dev/null || umount "$mnt"
    losetup -d "$loop"
    loop=
    echo "$stamp" >"$exfat_img.stamp"
    rm -rf "$work/tree"
fi

idle_kb=$(/usr/bin/time -f %M "$driver" idle 2>&1 >/dev/null | tail -1)
status=0
echo "large card: $(date -u +%F), $(nproc) cores, ${card_gib} GiB sparse images, $photos photos in $folders folders"
for kind in fat32 exfat; do
    img=$data/large-card-$kind.img
    listed=$("$driver" scan "$img" | wc -l)
    ours_t=()
    for ((i = 0; i < runs; i++)); do ours_t+=("$(once_us "$driver" scan "$img")"); done
    ours_us=$(printf '%s\n' "${ours_t[@]}" | median)
    peak_kb=$(/usr/bin/time -f %M "$driver" scan "$img" 2>&1 >/dev/null | tail -1)
    used_mib=$(echo "scale=1; ($peak_kb - $idle_kb) / 1024" | bc)
    printf '  %s: ours %.0f ms (median of %d) for %d deleted files; peak memory %s MiB above the idle process (target < 300)\n' \
        "$kind" "$(echo "$ours_us / 1000" | bc -l)" "$runs" "$listed" "$used_mib"
    if ((${FLS:-0})); then
        peer=$(fls -r -d "$img" 2>/dev/null | wc -l)
        fls_us=$(once_us fls -r -d "$img")
        printf '    fls -r -d %.0f ms for %d entries (one run), ratio %s\n' "$(echo "$fls_us / 1000" | bc -l)" "$peer" \
            "$(echo "scale=3; $ours_us / $fls_us" | bc)"
    fi
    if [[ $(echo "$used_mib >= 300" | bc) == 1 ]]; then echo "  MEMORY TARGET MISSED"; status=1; fi
done
exit $status
