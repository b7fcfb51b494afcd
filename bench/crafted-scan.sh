#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The full scan's cost on crafted bytes that repeat a start in every 512-byte
# unit (bench/crafted_scan_images.py): a stretch of MPEG pack headers after
# a padding packet, JPEG starts with a scan header and junk, compound-document
# headers claiming a FAT half the image long, ZIP entries ending at a data
# descriptor that is nowhere, a chain of ZIP entries without a directory,
# JPEG headers sharing one long continuation that decodes without end, and
# the same reached by every start through a chain of application segments.
# Each shape at two sizes (SMALL and twice that, in KiB; default 4096), one
# full scan each through the C interface (bench/full-scan-driver.c), under
# `timeout` (LIMIT seconds, default 120) so that a case that would take
# minutes is cut short and reported as such.
#
# Targets, per shape: CPU time (user + system) of the larger image at most
# 2.5 x the smaller one's, and at most 5 s for 8 MiB. Below 0.05 s the
# ratio is the process start's, not the scan's: it is printed but not held
# to the target.
#
#   bench/crafted-scan.sh   (BUILD_DIR, BENCH_DATA as in bench/README.md;
#                            an engine-only build is enough)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/crafted-scan
limit=${LIMIT:-120}
small=${SMALL:-4096}
lib=$build/engine/libkolvex.so

source "$root/bench/common.bash"
require_tools cc python3 timeout
[[ -f $lib ]] || { echo "crafted-scan: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }
mkdir -p "$data"
driver=$data/full-scan-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/full-scan-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

stamp=$(md5sum <"$root/bench/crafted_scan_images.py" | cut -d' ' -f1)
image() {  # shape, KiB
    local img=$data/$1-$2.img
    if [[ ! -f "$img" || "$(cat "$img.stamp" 2>/dev/null)" != "$stamp" ]]; then
        python3 "$root/bench/crafted_scan_images.py" "$1" "$2" "$img"
        echo "$stamp" >"$img.stamp"
    fi
    echo "$img"
}

# CPU seconds of one scan, or "timeout".
cpu() {
    local TIMEFORMAT='%3U %3S' out status=0
    out=$( { time timeout "$limit" "$driver" "$1" >/dev/null 2>&1; } 2>&1 ) || status=$?
    ((status == 124)) && { echo timeout; return; }
    awk '{ printf "%.3f", $1 + $2 }' <<<"${out##*$'\n'}"
}

large=$((small * 2))
echo "crafted scan: $(date -u +%F), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| shape | %d KiB CPU s | %d KiB CPU s | ratio | target met |\n|---|---:|---:|---:|---|\n' "$small" "$large"
status=0
for shape in $(python3 "$root/bench/crafted_scan_images.py" --list); do
    a=$(cpu "$(image "$shape" "$small")")
    b=$(cpu "$(image "$shape" "$large")")
    if [[ $a == timeout || $b == timeout ]]; then
        printf '| %s | %s | %s | | no (over %d s) |\n' "$shape" "$a" "$b" "$limit"
        status=1
        continue
    fi
    read -r ratio met <<<"$(awk -v a="$a" -v b="$b" -v kib="$large" 'BEGIN {
        r = b / (a > 0.001 ? a : 0.001)
        ok = (b < 0.05 || r <= 2.5) && b * 8192 / kib <= 5
        printf "%.2f %s", r, ok ? "yes" : "no" }')"
    printf '| %s | %.2f | %.2f | %s | %s |\n' "$shape" "$a" "$b" "$ratio" "$met"
    [[ $met == yes ]] || status=1
done
exit $status
