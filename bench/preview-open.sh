#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The preview's open-to-picture time, warm: a 24-megapixel JPEG, a camera
# RAW file and a 1080p H.264 video, deleted from a FAT32 volume. Each file
# is shown ROUNDS times; the first (cold) round is reported apart.
# Target: each at most 300 ms warm. Besides the wall-clock times the
# processor time of the program and its decoder is shown: on a machine
# shared with other work it is the figure that does not depend on the load.
#
#   bench/preview-open.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/release}")
rounds=${2:-8}
driver=$build/bench/vormand_preview_driver
source "$root/bench/common.bash"
require_tools ffmpeg mkfs.fat mcopy mdel
build_driver
cmake --build "$build" --target vormand-decode >/dev/null

corpus=${KOLVEX_CORPUS_DIR:-$root/../shared/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
cd "$work/files"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=6000x4000 -vf noise=alls=30:allf=u -frames:v 1 -q:v 2 photo24mp.jpg
cp "$corpus/raw/FujiFilm.raf" camera.raf
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 \
       -c:v libx264 -preset veryfast -pix_fmt yuv420p video1080p.mp4
export MTOOLS_SKIP_CHECK=1
mkfs.fat -F 32 -C "$work/card.img" 262144 >/dev/null
for f in *; do mcopy -i "$work/card.img" "$f" "::/$f"; done
for f in *; do mdel -i "$work/card.img" "::/$f"; done
ls -l --block-size=K "$work/files" | tail -n +2 | awk '{ printf "  %-16s %s\n", $9, $5 }'

echo "== open-to-picture ($rounds rounds, the first apart; negative = no picture)"
QT_QPA_PLATFORM=offscreen "$driver" time "$work/card.img" "$rounds" | while read -r line; do
    name=${line%% *}
    times=${line#* }
    times=${times%%|*}
    cpu=${line#*|}
    cold=${times%% *}
    warm=$(tr ' ' '\n' <<<"${times#* }" | sort -g | tr '\n' ' ')
    cpuwarm=$(tr ' ' '\n' <<<"${cpu# }" | tail -n +2 | sort -g | tr '\n' ' ')
    awk -v name="$name" -v cold="$cold" -v list="$warm" -v cpu="$cpuwarm" 'BEGIN {
        n = split(list, v, " "); m = split(cpu, c, " ")
        median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        cmedian = m % 2 ? c[(m + 1) / 2] : (c[m / 2] + c[m / 2 + 1]) / 2
        printf "%-16s first %6.1f ms   warm median %6.1f ms (best %6.1f, worst %6.1f)   processor median %4.0f ms (target 300 ms)\n",
               name, cold, median, v[1], v[n], cmedian
    }'
done
