#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Full scan at scale: a sparse 64 GiB image (no file system) with a JPEG, a
# PNG and a GIF near its start, in its middle and near its end. Ours
# (bench/full-scan-driver.c through the C interface) scans it whole; every
# file must be found with its exact size, and the peak memory must stay what
# it is for a small volume (at most 64 MiB with the 8 MiB block).
#
# Prints the throughput, the peak memory and the files found.
#
#   bench/full-scan-scale.sh        (BUILD_DIR, BENCH_DATA as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/full-scan-scale
lib=$build/engine/libkolvex.so
for tool in ffmpeg exiftool cc truncate; do
    command -v "$tool" >/dev/null || { echo "full-scan-scale: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[[ -f $lib ]] || { echo "full-scan-scale: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }
export TZ=UTC SOURCE_DATE_EPOCH=1262347200

mkdir -p "$data"
driver=$data/full-scan-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/full-scan-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

image=$data/sparse-64g.img
truth=$data/truth.tsv
stamp="$(md5sum <"$0" | cut -d' ' -f1)"
if [[ ! -f "$truth" || "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]]; then
    ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)
    "${ff[@]}" -f lavfi -i "testsrc2=size=2048x1536:rate=1,noise=alls=8:allf=t" -frames:v 1 -q:v 3 "$data/photo.jpg"
    "${ff[@]}" -i "$data/photo.jpg" -vf scale=160:120 "$data/thumb.jpg"
    exiftool -q -overwrite_original -Make=Kolvex -Model=Scale "-ThumbnailImage<=$data/thumb.jpg" "$data/photo.jpg"
    "${ff[@]}" -f lavfi -i "mandelbrot=size=800x600:rate=1" -frames:v 1 "$data/picture.png"
    "${ff[@]}" -f lavfi -i "testsrc2=size=320x240:rate=5" -t 1 "$data/anim.gif"
    rm -f "$image" "$data/thumb.jpg"
    truncate -s 64G "$image"
    : >"$truth"
    # The last file ends 1 MiB before the end of the image.
    for at in $((1 << 20)) $((32 << 30)) $(((64 << 30) - (16 << 20))); do
        offset=$at
        for f in photo.jpg picture.png anim.gif; do
            dd if="$data/$f" of="$image" bs=4096 seek=$((offset / 4096)) conv=notrunc status=none
            printf '%s\t%s\t%s\n' "$f" "$offset" "$(stat -c %s "$data/$f")" >>"$truth"
            offset=$(( (offset + $(stat -c %s "$data/$f") + 65535) / 65536 * 65536 ))
        done
    done
    printf '%s\n' "$stamp" >"$data/.stamp"
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
/usr/bin/time -f '%e %M' -o "$work/time" "$driver" "$image" >"$work/ours.out" 2>/dev/null
read -r wall peak <"$work/time"

missing=0
while IFS=$'\t' read -r name offset size; do
    cluster=$((offset / 512 + 2))
    if grep -q "^$cluster	$size	" "$work/ours.out"; then
        printf '| %s at %d GiB + %d MiB | found, %s bytes |\n' "$name" $((offset >> 30)) $(((offset >> 20) & 1023)) "$size"
    else
        printf '| %s at %d GiB + %d MiB | MISSED |\n' "$name" $((offset >> 30)) $(((offset >> 20) & 1023))
        missing=$((missing + 1))
    fi
done <"$truth"
awk -v w="$wall" -v p="$peak" 'BEGIN {
    printf "| wall time | %.1f s |\n| throughput | %.2f GB/s |\n| peak memory (max RSS) | %d KiB |\n", w, 68719476736 / w / 1e9, p }'
((missing == 0)) || { echo "MISSED: $missing files"; exit 1; }
((peak <= 65536)) || { echo "MISSED: peak memory above 64 MiB"; exit 1; }
