#!/usr/bin/env bash
# The fast scan through the program, log included: processor time
# (task-clock) and wall time of
#   vormand-cli scan --fast VOLUME --types any --json --no >/dev/null
# on the FAT32 and NTFS volumes of bench/compare (10,000 files each, made by
# tools/make-compare-volumes), for this build and, when BASELINE names one,
# another build's vormand-cli, in alternating rounds so that load drifting
# between rounds falls on both. Each batch of runs logs into a fresh
# throw-away home, as a first scan of the day would.
#
#   bench/fast-scan-log.sh   (BUILD_DIR as in bench/README.md; COMPARE_DATA:
#                             the volumes, default $BUILD_DIR/volumes;
#                             BASELINE: another vormand-cli; ROUNDS, default
#                             5, of RUNS runs each, default 15)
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

# One batch: "TASK_MS WALL_MS" means of RUNS runs.
batch() {
    rm -rf "$home/h"
    mkdir -p "$home/h"
    HOME=$home/h env -u XDG_DATA_HOME perf stat -x, -r "$runs" -e task-clock -o "$home/stat" \
        "$1" scan --fast "$2" --types any --json --no >/dev/null 2>&1 || true
    local task start end
    task=$(awk -F, '/task-clock/ {print $1}' "$home/stat")
    rm -rf "$home/h"
    mkdir -p "$home/h"
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        HOME=$home/h env -u XDG_DATA_HOME "$1" scan --fast "$2" --types any --json --no >/dev/null 2>&1 || true
    done
    end=$(date +%s%N)
    echo "$task $(((end - start) / runs / 1000))" | awk '{printf "%.1f %.1f\n", $1, $2 / 1000}'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "### Fast scan through the program: $rounds rounds of $runs runs, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| volume | build | task-clock ms (median) | wall ms (median) |"
echo "|---|---|---:|---:|"
for volume in fat32 ntfs; do
    : >"$home/this"
    : >"$home/base"
    for ((r = 0; r < rounds; r++)); do
        [[ -n ${BASELINE:-} ]] && batch "$BASELINE" "$data/$volume.img" >>"$home/base"
        batch "$cli" "$data/$volume.img" >>"$home/this"
    done
    if [[ -n ${BASELINE:-} ]]; then
        echo "| $volume | baseline | $(cut -d' ' -f1 "$home/base" | median) | $(cut -d' ' -f2 "$home/base" | median) |"
    fi
    echo "| $volume | this build | $(cut -d' ' -f1 "$home/this" | median) | $(cut -d' ' -f2 "$home/this" | median) |"
done
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
