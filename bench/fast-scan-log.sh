#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The fast scan through the program, log included: processor time
# (task-clock) and wall time of
#   vormand-cli scan --fast VOLUME --types any --json --no >/dev/null
# on the FAT32 and NTFS volumes of bench/compare (10,000 files each, made by
# tools/make-compare-volumes), for this build and, when BASELINE names one,
# another build's vormand-cli, taking turns run by run so that load drifting
# over time falls on both; medians of all runs. Each round logs into fresh
# throw-away homes.
#
#   bench/fast-scan-log.sh   (BUILD_DIR as in bench/README.md; COMPARE_DATA:
#                             the volumes, default $BUILD_DIR/volumes;
#                             BASELINE: another vormand-cli; ROUNDS, default
#                             5, of RUNS runs of each build, default 15)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${COMPARE_DATA:-$build/volumes}
rounds=${ROUNDS:-5}
runs=${RUNS:-15}
cli=$build/cli/vormand-cli
command -v perf >/dev/null || { echo "fast-scan-log: perf is missing (scripts/install-deps)" >&2; exit 1; }
[[ -x $cli ]] || { echo "fast-scan-log: build vormand-cli first (cmake --build $build --target vormand-cli)" >&2; exit 1; }
[[ -f $data/fat32.img && -f $data/ntfs.img ]] || "$root/tools/make-compare-volumes" "$data" >&2

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# One run: "TASK_MS WALL_MS" as perf stat counts them.
run() {
    HOME=$2 env -u XDG_DATA_HOME perf stat -e task-clock -o "$home/stat" \
        "$1" scan --fast "$3" --types any --json --no >/dev/null 2>&1 || true
    awk '/task-clock/ {task = $1} /seconds time elapsed/ {wall = $1 * 1000} END {printf "%.2f %.2f\n", task, wall}' \
        "$home/stat"
}

median() { sort -n | awk '{v[NR] = $1} END {printf "%.1f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "### Fast scan through the program: $rounds rounds of $runs runs, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| volume | build | task-clock ms (median) | wall ms (median) |"
echo "|---|---|---:|---:|"
for volume in fat32 ntfs; do
    : >"$home/this"
    : >"$home/base"
    for ((r = 0; r < rounds; r++)); do
        # Each round logs into fresh homes, which grow over its runs as a
        # day's log does; the two builds take turns run by run.
        rm -rf "$home/a" "$home/b"
        mkdir -p "$home/a" "$home/b"
        for ((i = 0; i < runs; i++)); do
            [[ -n ${BASELINE:-} ]] && run "$BASELINE" "$home/b" "$data/$volume.img" >>"$home/base"
            run "$cli" "$home/a" "$data/$volume.img" >>"$home/this"
        done
    done
    if [[ -n ${BASELINE:-} ]]; then
        echo "| $volume | baseline | $(cut -d' ' -f1 "$home/base" | median) | $(cut -d' ' -f2 "$home/base" | median) |"
    fi
    echo "| $volume | this build | $(cut -d' ' -f1 "$home/this" | median) | $(cut -d' ' -f2 "$home/this" | median) |"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
