#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A hostile image: a small valid BMP (8 x 8, 24 bits, 246 bytes) at the start
# of every 512-byte sector and no file system, so the full scan finds one
# file per sector. vormand-cli scans it (--full --types bmp --json, output
# thrown away) with a throw-away data folder; measured are the files found,
# the wall time, the peak memory (VmHWM) and the size of the day's log.
#
# Two images: 400 MiB (819,200 files, below the found-files bound) and
# 1100 MiB (2,252,800 sectors: the scan stops at 2,000,000 and says so).
# Targets: the log at most 16 MiB plus its note; the peak memory of the large
# image no more than the bound's worth (it does not grow with the image).
#
#   bench/many-files.sh   (BUILD_DIR, BENCH_DATA as in bench/README.md;
#                          SIZES = image sizes in MiB, default "400 1100")
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/many-files
cli=$build/cli/vormand-cli
[[ -x $cli ]] || { echo "many-files: build vormand-cli first (cmake --build $build --target vormand-cli)" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "many-files: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }
mkdir -p "$data"

make_image() {  # path MiB
    /usr/bin/python3 - "$1" "$2" <<'EOF'
import struct, sys
path, mib = sys.argv[1], int(sys.argv[2])
width = height = 8
row = width * 3
pixels = bytes((x * 31 + y * 7) & 0xFF for y in range(height) for x in range(row))
size = 54 + len(pixels)
bmp = (b"BM" + struct.pack("<IHHI", size, 0, 0, 54) +
       struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)
sector = bmp + bytes(512 - len(bmp))
block = sector * 2048  # 1 MiB
with open(path, "wb") as out:
    for _ in range(mib):
        out.write(block)
EOF
}

printf '| image | files found | capped | wall s | peak MiB | log bytes |\n|---|---|---|---|---|---|\n'
for mib in ${SIZES:-400 1100}; do
    image=$data/bmp-every-sector-$mib.img
    [[ -f $image && $(stat -c %s "$image") -eq $((mib << 20)) ]] || make_image "$image" "$mib"
    home=$(mktemp -d)
    start=$(date +%s.%N)
    XDG_DATA_HOME=$home /usr/bin/time -f '%M' -o "$home/rss" \
        "$cli" --lang en scan "$image" --full --types bmp --json >"$home/out" 2>"$home/err" || true
    end=$(date +%s.%N)
    found=$(wc -l <"$home/out")
    capped=no
    grep -q "stopped at" "$home/err" && capped=yes
    log=$(cat "$home"/Zorv\ Software/Vormand/log_*.txt 2>/dev/null | wc -c)
    printf '| %s MiB | %s | %s | %.1f | %d | %s |\n' "$mib" "$found" "$capped" "$(echo "$end - $start" | bc)" \
        $(($(cat "$home/rss") / 1024)) "$log"
    rm -rf "$home"
done
