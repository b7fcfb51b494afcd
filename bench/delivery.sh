#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Delivery of 1 GiB of restored files (16 random files of 64 MiB):
#  - upload to a pyftpdlib server on 127.0.0.1: ours against `curl -T` of
#    the same files over one connection;
#  - a burn onto a stdio: pseudo-drive (a file): ours against xorriso
#    writing the same tree.
#
#   bench/delivery.sh            (BUILD_DIR=build, RUNS=5)
#
# Targets: ours at least 80% of curl's and of xorriso's throughput
# (ratio = peer time / our time >= 0.8). Ours and the peer take turns, so
# both meet the same load; the server's folder and the images are in
# memory (BENCH_TMP, /dev/shm by default), so the disk's write-back of the
# previous run does not slow the next one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${RUNS:-5}
data=${BENCH_DATA:-$build/bench-data}
driver=$build/bench/vormand_delivery_bench

source "$root/bench/common.bash"
require_tools curl xorriso /usr/bin/python3
build_driver

files=$data/delivery-files
if [[ $(ls "$files" 2>/dev/null | wc -l) -ne 16 ]]; then
    mkdir -p "$files"
    for i in $(seq -w 1 16); do head -c $((64 << 20)) /dev/urandom >"$files/file-$i.bin"; done
fi
work=$(mktemp -d "${BENCH_TMP:-/dev/shm}/delivery.XXXXXX")
server_pid=
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
/usr/bin/python3 "$root/tests/servers/ftp_server.py" --root "$work/root" >"$work/port" 2>/dev/null &
server_pid=$!
for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port=$(cat "$work/port")

best() { sort -n | head -1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
now() { date +%s.%N; }
list=$(cd "$files" && ls | paste -sd, -)

ours_ftp_runs=() curl_ftp_runs=() ours_burn_runs=() xorriso_burn_runs=()
for _ in $(seq "$runs"); do
    rm -rf "$work/root/ours"
    ours_ftp_runs+=("$("$driver" ftp "$port" "$files")")
    cmp -s "$files/file-01.bin" "$work/root/ours/file-01.bin" || { echo "upload differs" >&2; exit 1; }
    rm -rf "$work/root/ours"

    mkdir "$work/root/curl"
    start=$(now)
    (cd "$files" && curl -sS -T "{$list}" "ftp://user:secret@127.0.0.1:$port/curl/")
    curl_ftp_runs+=("$(echo "$(now) - $start" | bc)")
    rm -rf "$work/root/curl"

    ours_burn_runs+=("$("$driver" burn "$work/ours.iso" "$files")")
    rm -f "$work/ours.iso"

    start=$(now)
    xorriso -abort_on FAILURE -outdev "stdio:$work/xorriso.iso" -joliet on -volid BENCH \
        -map "$files" /files -commit >/dev/null 2>&1
    xorriso_burn_runs+=("$(echo "$(now) - $start" | bc)")
    rm -f "$work/xorriso.iso"
done
ours_ftp=$(printf '%s\n' "${ours_ftp_runs[@]}" | best)
curl_ftp=$(printf '%s\n' "${curl_ftp_runs[@]}" | best)
ours_burn=$(printf '%s\n' "${ours_burn_runs[@]}" | best)
xorriso_burn=$(printf '%s\n' "${xorriso_burn_runs[@]}" | best)
echo "runs (s): ours FTP ${ours_ftp_runs[*]}; curl ${curl_ftp_runs[*]}; ours burn ${ours_burn_runs[*]}; xorriso ${xorriso_burn_runs[*]}"

mib=1024
printf '%-28s %8s %8s %10s %10s %7s\n' test ours peer "ours MiB/s" "peer MiB/s" ratio
row() {
    printf '%-28s %8.2f %8.2f %10.0f %10.0f %7.2f\n' "$1" "$2" "$3" \
        "$(echo "$mib / $2" | bc -l)" "$(echo "$mib / $3" | bc -l)" "$(echo "$3 / $2" | bc -l)"
}
row "FTP upload vs curl -T" "$ours_ftp" "$curl_ftp"
row "stdio: burn vs xorriso" "$ours_burn" "$xorriso_burn"
# Under load single runs scatter; the medians show the usual case.
m() { printf '%s\n' "$@" | median; }
row "  medians: FTP" "$(m "${ours_ftp_runs[@]}")" "$(m "${curl_ftp_runs[@]}")"
row "  medians: burn" "$(m "${ours_burn_runs[@]}")" "$(m "${xorriso_burn_runs[@]}")"
