#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The results view's speed and memory under a virtual X server: fill, sorts,
# search and filter of 100 000 found files in the list (1 000 000 as in
# bench/README.md: ENTRIES=1000000), each with the time until its rows are
# painted and the longest event-loop gap, and scrolling through the
# thumbnail view of 9 999 photos with the largest event-loop gap.
#
#   bench/results-view.sh [BUILD_DIR] [ENTRIES] [THUMB_ENTRIES] [SCROLL_SECONDS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cmake --build "$build" --target results_view_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" VORMAND_ALLOW_ROOT=1 LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if command -v xvfb-run >/dev/null; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
        "$build/bench/results_view_bench" "${2:-100000}" "${3:-9999}" "${4:-10}"
else
    QT_QPA_PLATFORM=offscreen "$build/bench/results_view_bench" "${2:-100000}" "${3:-9999}" "${4:-10}"
fi
