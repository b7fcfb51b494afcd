#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Full scan from a cold cache: a 2 GiB raw image (random bytes with the
# format samples of tools/make-format-samples every 8 MiB), the page cache
# dropped before each run. The scan reads its blocks ahead on a thread of its
# own, so it should take the device's read time, not read time plus the
# recognisers' time. Then the same image warm, against PhotoRec.
#
# Targets: cold scan wall time at most 1.05 x `cat IMAGE > /dev/null` cold;
# warm scan at most 0.35 x PhotoRec's wall time and at most its CPU time
# (user + system: on a shared machine the steadier figure); peak memory at
# most 64 MiB. Exits non-zero when one is missed.
#
# Needs root: the page cache is dropped through /proc/sys/vm/drop_caches.
#
#   sudo bench/cold-scan.sh        (BUILD_DIR, BENCH_DATA, RUNS as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/cold-scan
runs=${RUNS:-3}
lib=$build/engine/libkolvex.so
py=/usr/bin/python3
if [[ $EUID -ne 0 ]]; then
    echo "cold-scan: needs root to drop the page cache (echo 3 > /proc/sys/vm/drop_caches)" >&2
    exit 2
fi
for tool in photorec cc "$py"; do
    command -v "$tool" >/dev/null || { echo "cold-scan: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[[ -f $lib ]] || { echo "cold-scan: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }

mkdir -p "$data"
driver=$data/full-scan-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/full-scan-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

image=$data/cold-2g.img
stamp="$(md5sum <"$0" | cut -d' ' -f1) $(md5sum <"$root/tools/make-format-samples" | cut -d' ' -f1)"
if [[ ! -f "$image" || "$(cat "$data/.stamp" 2>/dev/null)" != "$stamp" ]]; then
    echo "cold-scan: making the image (once)" >&2
    "$root/tools/make-format-samples" "$data/samples"
    "$py" - "$data/samples" "$image" <<'PY'
import os, random, sys
samples, image = sys.argv[1:3]
rng = random.Random(20261213)
names = sorted(n for n in os.listdir(samples) if not n.startswith('.') and not n.endswith('.tsv'))
blobs = [open(os.path.join(samples, n), 'rb').read() for n in names]
size, step = 2 << 30, 8 << 20
with open(image, 'wb') as out:
    for at in range(0, size, step):
        chunk = bytearray(rng.randbytes(step))
        b = blobs[(at // step) % len(blobs)]
        chunk[4096:4096 + len(b)] = b
        out.write(chunk)
PY
    printf '%s\n' "$stamp" >"$data/.stamp"
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
# Wall seconds, peak resident kilobytes and CPU seconds of one command.
timed() {
    /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/time" | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}'
}
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

cat_cold=() scan_cold=() scan_warm=() photorec_warm=() scan_cpu=() photorec_cpu=() peak=0
for ((r = 0; r < runs; r++)); do
    drop; read -r t _ _ < <(timed sh -c "cat '$image' >/dev/null"); cat_cold+=("$t")
    drop; read -r t m _ < <(timed "$driver" "$image"); scan_cold+=("$t"); ((m > peak)) && peak=$m
    cat "$image" >/dev/null
    read -r t m c < <(timed "$driver" "$image"); scan_warm+=("$t") scan_cpu+=("$c"); ((m > peak)) && peak=$m
    rm -rf "$work/photorec"; mkdir -p "$work/photorec"
    read -r t _ c < <(cd "$work" && timed photorec /log /d "$work/photorec/f" /cmd "$image" \
        partition_none,fileopt,everything,enable,search)
    photorec_warm+=("$t") photorec_cpu+=("$c")
done

"$py" - "$(median "${cat_cold[@]}")" "$(median "${scan_cold[@]}")" "$(median "${scan_warm[@]}")" \
    "$(median "${photorec_warm[@]}")" "$peak" "$(stat -c %s "$image")" \
    "$(median "${scan_cpu[@]}")" "$(median "${photorec_cpu[@]}")" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import sys
cat_cold, scan_cold, scan_warm, photorec, peak_kb, size, scan_cpu, photorec_cpu = map(float, sys.argv[1:9])
mib = size / (1 << 20)
print('| 2 GiB image | wall time | MiB/s | CPU time |')
print('|---|---:|---:|---:|')
for what, t, c in (('cat, cold cache', cat_cold, None), ('full scan, cold cache', scan_cold, None),
                   ('full scan, warm cache', scan_warm, scan_cpu),
                   ('PhotoRec 7.1, warm cache', photorec, photorec_cpu)):
    print('| %s | %.2f s | %.0f | %s |' % (what, t, mib / t if t else 0, '%.2f s' % c if c is not None else '-'))
cold = scan_cold / cat_cold if cat_cold else float('inf')
warm = scan_warm / photorec if photorec else float('inf')
cpu = scan_cpu / photorec_cpu if photorec_cpu else float('inf')
print()
print('cold scan / cold cat: %.2f (target <= 1.05)' % cold)
print('warm scan / PhotoRec, wall: %.2f (target <= 0.35)' % warm)
print('warm scan / PhotoRec, CPU: %.2f (target <= 1)' % cpu)
print('peak memory: %.1f MiB (target <= 64)' % (peak_kb / 1024))
print('load average at the end: %s' % sys.argv[9])
sys.exit(0 if cold <= 1.05 and warm <= 0.35 and cpu <= 1 and peak_kb <= 64 * 1024 else 1)
PY
