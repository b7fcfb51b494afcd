#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The crafted FAT volumes of the claims test at full size: the cost of a
# fast scan plus names and state of every record (bench/listing-driver.c
# through the C interface), whatever the volume's records claim.
#
#   loop100    FAT16, 100 deleted entries each claiming 0xFFFFFFFF bytes
#              from a two-cluster FAT loop
#   deep2000   FAT16, a chain of 2,000 folders with 255-character long
#              names, a deleted file in each
#   wide20000  FAT16, 20,000 deleted files in the deepest of 128 folders
#              with 255-character long names
#
# The images come from kolvex_claims_images (tests/engine/claims_images.h),
# the same shapes the test uses. Each case runs once under /usr/bin/time -v
# and `timeout` (LIMIT seconds, default 60), so a case that would take
# minutes is cut short and reported as such.
#
# Targets: under 20 s CPU (user + system) and 400 MiB peak RSS per case.
#
#   bench/crafted-claims.sh   (BUILD_DIR, BENCH_DATA as in bench/README.md;
#                              an engine-only build is enough)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/crafted-claims
limit=${LIMIT:-60}
lib=$build/engine/libkolvex.so

source "$root/bench/common.bash"
require_tools cc timeout /usr/bin/time
[[ -f $lib ]] || { echo "crafted-claims: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }
cmake --build "$build" --target kolvex_claims_images >/dev/null
images=$build/tests/kolvex_claims_images

mkdir -p "$data"
driver=$data/listing-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/listing-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

declare -A shape=(
    [loop100]="loop 16 100"
    [deep2000]="tree 16 2000 255 1 0"
    [wide20000]="tree 16 128 255 0 20000"
)
stamp=$(cat "$0" "$root/tests/engine/claims_images.h" "$root/tests/engine/fat_image_builder.h" | md5sum | cut -d' ' -f1)

missed=0
printf '| case | records | longest path | limits | CPU s | peak MiB | target met |\n|---|---:|---:|---:|---:|---:|---|\n'
for name in loop100 deep2000 wide20000; do
    image=$data/$name.img
    if [[ ! -f $image || "$(cat "$image.stamp" 2>/dev/null)" != "$stamp" ]]; then
        # shellcheck disable=SC2086 # the shape's words are its arguments
        "$images" ${shape[$name]} "$image"
        echo "$stamp" >"$image.stamp"
    fi
    status=0
    /usr/bin/time -v -o "$data/$name.time" timeout -k 5 "$limit" "$driver" "$image" \
        >"$data/$name.out" 2>"$data/$name.err" || status=$?
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$data/$name.time")
    rss=$(awk -F': ' '/Maximum resident set size/ { printf "%d", $2 / 1024 }' "$data/$name.time")
    records=$(awk '/^records/ { print $2 }' "$data/$name.out")
    longest=$(awk '/^longest_path/ { print $2 }' "$data/$name.out")
    limits=$(awk '/^limits/ { print $2 }' "$data/$name.out")
    met=yes
    if ((status == 124 || status == 137)); then
        met="no: cut at $limit s"; cpu=">$cpu"
    elif ((status != 0)); then
        met="no: exit $status"
    elif ! awk -v c="$cpu" -v r="$rss" 'BEGIN { exit !(c < 20 && r < 400) }'; then
        met=no
    fi
    [[ $met == yes ]] || missed=1
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$name" "${records:--}" "${longest:--}" \
        "${limits:--}" "$cpu" "$rss" "$met"
done
exit $missed
