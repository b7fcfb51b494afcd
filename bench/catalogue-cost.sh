#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the complete catalogue of recognisers costs on clusters that match
# nothing: the same full scan of 1 GiB of random bytes, once with all
# recognisers and once with the image-only set (JPEG/TIFF/GIF, FAT boot
# sector, BMP, PNG, PSD), in one process through the same scan code
# (bench/catalogue_cost.cpp), alternating which set goes first.
#
# Image (made once, kept in $BENCH_DATA/catalogue-cost): random.img, 1 GiB of
# reproducible random bytes, written out in full (no holes).
#
# Target: the full catalogue's throughput at least 0.85 x the image-only
# one's (median of the per-round ratios). Exits non-zero when it is missed.
#
#   bench/catalogue-cost.sh   (BUILD_DIR, BENCH_DATA as in bench/README.md;
#                              RUNS = rounds, default 9)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/catalogue-cost
runs=${RUNS:-9}
driver=$build/bench/kolvex_catalogue_cost
command -v openssl >/dev/null || { echo "catalogue-cost: openssl is missing (scripts/install-deps)" >&2; exit 1; }
[[ -x $driver ]] || { echo "catalogue-cost: build the driver first (cmake --build $build --target kolvex_catalogue_cost)" >&2; exit 1; }

image=$data/random.img
gib=$((1 << 30))
mkdir -p "$data"
if [[ ! -f $image || $(stat -c %s "$image") -ne $gib ]]; then
    echo "catalogue-cost: making the image (once)" >&2
    # AES-CTR over zeros: the same bytes on every machine.
    openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass pass:catalogue-cost </dev/zero 2>/dev/null |
        head -c "$gib" >"$image.part" || true
    [[ $(stat -c %s "$image.part") -eq $gib ]] || { echo "catalogue-cost: image came out short" >&2; exit 1; }
    mv "$image.part" "$image"
fi

cat "$image" >/dev/null   # both sets read from the page cache
echo "### Catalogue cost: $runs rounds on $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$driver" "$image" "$runs" 0.85
