#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Imaging a card: `vormand-cli image` against `dd bs=4M iflag=direct` on a
# healthy source, and against GNU ddrescue's default run on a failing one.
#
#   bench/imaging.sh            (BUILD_DIR=build, SIZE_MIB=2048, RUNS=3)
#
# Healthy: a loop device over a file of random bytes (as root; a plain file
# otherwise), each copy into a fresh file on the same file system, flushed
# to disk (dd with conv=fsync, as the image's map promises what is on disk).
# dd reads a device as we do, past the page cache (iflag=direct); a plain
# file is read through the cache by both.
# Runs alternate so that both see the same cache. Target: ours at least
# 0.95 x dd's throughput.
# Failing: the test suite's FUSE device (64 MiB, 3 bad areas, a slow first
# MiB): the time until the map is complete. Both maps must agree.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-2048}
data=${BENCH_DATA:-$build/bench-data}
cli=$build/cli/vormand-cli
fuse=$build/tests/failing_fuse

source "$root/bench/common.bash"
require_tools dd ddrescue fusermount3 mkfs.fat
[[ -x $cli && -x $fuse ]] || cmake --build "$build" --target vormand-cli failing_fuse > /dev/null

mkdir -p "$data"
work=$(mktemp -d "$data/imaging.XXXXXX")
loop=
mnt=$work/mnt
cleanup() {
    fusermount3 -u "$mnt" 2> /dev/null || true
    [[ -n $loop ]] && losetup -d "$loop" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
rate() { echo "scale=1; $1 / 1048576 / $2" | bc; }

# --- healthy source
src=$work/healthy.bin
head -c $((size_mib * 1048576)) /dev/urandom > "$src"
source_path=$src
if [[ $(id -u) == 0 ]] && loop=$(losetup -f --show "$src" 2> /dev/null); then source_path=$loop; fi
bytes=$((size_mib * 1048576))
dd_direct=()
[[ -n $loop ]] && dd_direct=(iflag=direct)
best_dd=999999
best_ours=999999
for ((i = 0; i < runs; i++)); do
    rm -f "$work/dd.img" "$work/ours.img" "$work/ours.img.map"
    t0=$(now)
    dd if="$source_path" of="$work/dd.img" bs=4M "${dd_direct[@]}" conv=fsync status=none
    t1=$(now)
    "$cli" image "$source_path" "$work/ours.img" 2> /dev/null
    t2=$(now)
    d=$(echo "$t1 - $t0" | bc)
    o=$(echo "$t2 - $t1" | bc)
    (($(echo "$d < $best_dd" | bc))) && best_dd=$d
    (($(echo "$o < $best_ours" | bc))) && best_ours=$o
    echo "run $((i + 1)): dd ${d}s, ours ${o}s" >&2
done
cmp "$work/dd.img" "$work/ours.img" || { echo "the images differ" >&2; exit 1; }
echo "healthy ${size_mib} MiB ($([[ -n $loop ]] && echo "loop device" || echo "file")):"
echo "  dd bs=4M ${dd_direct[*]} conv=fsync  ${best_dd}s  $(rate $bytes "$best_dd") MiB/s"
echo "  vormand-cli image    ${best_ours}s  $(rate $bytes "$best_ours") MiB/s"
echo "  ratio ours/dd throughput: $(echo "scale=3; $best_dd / $best_ours" | bc)"
rm -f "$work/dd.img" "$work/ours.img" "$work/ours.img.map" "$src"
[[ -n $loop ]] && losetup -d "$loop" && loop=

# --- failing source
card=$work/card.img
head -c $((64 * 1048576)) /dev/urandom > "$card"
mkdir -p "$mnt"
"$fuse" "$card" "$mnt" "20000+1,40960+64,90000+300" "0+2048:100" -f -s &
for _ in $(seq 50); do mountpoint -q "$mnt" && break; sleep 0.1; done
bad_ranges() { awk '!/^#/ && NF >= 3 && n++ > 0 && $3 != "+" { print $1, $2 }' "$1"; }
t0=$(now)
"$cli" image "$mnt/disk.img" "$work/ours.img" 2> /dev/null || true
t1=$(now)
ddrescue -q "$mnt/disk.img" "$work/theirs.img" "$work/theirs.map" || true
t2=$(now)
diff <(bad_ranges "$work/ours.img.map") <(bad_ranges "$work/theirs.map") > /dev/null ||
    { echo "the maps differ" >&2; exit 1; }
echo "failing 64 MiB (365 bad sectors in 3 areas, slow first MiB), time to a complete map:"
echo "  ddrescue (default)   $(echo "$t2 - $t1" | bc)s"
echo "  vormand-cli image    $(echo "$t1 - $t0" | bc)s"
