#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop wizard's speed as a user feels it, under a virtual X server:
#   - warm start: milliseconds from process start to the first painted
#     window (the program has run once before, so its files are cached);
#     target 400 ms;
#   - responsiveness during a full scan of a large sparse FAT32 volume
#     (64 GiB by default): the largest gap between two turns of the event
#     loop on the progress page while the scan runs, with the window
#     repainted every 50 ms; target 100 ms.
#
#   bench/wizard.sh [BUILD_DIR] [STARTS] [SCAN_SECONDS] [VOLUME_GIB]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
starts=${2:-11}
seconds=${3:-30}
gib=${4:-64}
# The tour tool starts the window as the program does and measures it.
program=$build/app/vormand-tour
source "$root/bench/common.bash"
require_tools xvfb-run xauth mkfs.fat truncate
driver=$program
build_driver

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb VORMAND_ALLOW_ROOT=1 LC_ALL=C.UTF-8

run_x() { xvfb-run -a -s "-screen 0 1280x900x24" "$@"; }

echo "== warm start to first paint ($starts starts, the first one not counted)"
# One X server for every start, so the server's own start-up is not counted.
cat >"$work/starts.sh" <<SCRIPT
for i in \$(seq 0 $starts); do "$program" --bench-first-paint; done
SCRIPT
run_x bash "$work/starts.sh" | awk '$1 == "first_paint_ms" { print $2 }' | tail -n +2 >"$work/paint.txt"
sort -n "$work/paint.txt" | awk '{ v[NR] = $1 } END {
    printf "first paint: median %.0f ms, best %.0f ms, worst %.0f ms (target 400 ms)\n",
           (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'

echo "== event-loop gaps during a full scan of a ${gib} GiB sparse FAT32 volume (${seconds} s)"
truncate -s "${gib}G" "$work/big.img"
mkfs.fat -F 32 "$work/big.img" >/dev/null
status=0
run_x "$program" --bench-scan-gaps "$seconds" "$work/big.img" | tee "$work/gaps.txt" || status=$?
awk '$1 == "max_gap_ms" { printf "largest gap: %s ms (target 100 ms)\n", $2 }' "$work/gaps.txt"
exit "$status"
