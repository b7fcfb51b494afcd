#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fragmented photos in the full scan: ours (FindErasedFilesScan and
# RestoreErasedFile through the C interface, bench/fragments-driver.c)
# against PhotoRec on a 1 GiB image.
#
# Images (made once, kept in $BENCH_DATA/fragments):
#   fragmented.img  1 GiB of random bytes holding 100 photo JPEGs at 4 KiB
#                   boundaries; every third one is cut into two pieces with a
#                   gap of 4 KiB to 4 MiB between them, holding random bytes,
#                   text, zeros, or smaller whole photos (then random bytes)
#   whole.img       the same photos and gap contents, every photo in a row
#
# Counts: photos restored byte-identical (MD5), fragmented and whole, per
# tool; our scan's wall time on both images (median of RUNS).
# Targets: more fragmented photos intact than PhotoRec; our scan of
# fragmented.img at most 1.10 x that of whole.img. Exits non-zero when one
# is missed.
#
#   bench/fragmented-jpegs.sh     (BUILD_DIR, BENCH_DATA, RUNS as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/fragments
runs=${RUNS:-3}
py=/usr/bin/python3
lib=$build/engine/libkolvex.so
for tool in photorec convert cc md5sum "$py"; do
    command -v "$tool" >/dev/null || { echo "fragmented-jpegs: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[[ -f $lib ]] || { echo "fragmented-jpegs: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }

mkdir -p "$data/photos"
driver=$data/fragments-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/fragments-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

# 100 photos of 0.1 to 1 MB, and 12 smaller ones that gaps hold.
seq 0 111 | xargs -P 2 -I{} sh -c '
    out="$0/p{}.jpg"; [ -f "$out" ] && exit 0
    if [ {} -lt 100 ]; then w=$((800 + ({} * 373) % 1400)); else w=$((120 + ({} * 97) % 700)); fi
    h=$((w * 3 / 4))
    convert -seed {} -size ${w}x${h} plasma:fractal -blur 0x0.7 -quality 92 "$out.tmp.jpg" && mv "$out.tmp.jpg" "$out"
' "$data/photos"

if [[ ! -f $data/layout.tsv || ! -f $data/fragmented.img || ! -f $data/whole.img ]]; then
    "$py" - "$data" <<'PY'
import hashlib, math, os, random, sys
data = sys.argv[1]
rng = random.Random(19)
size, unit = 1 << 30, 4096
photos = [open(f'{data}/photos/p{i}.jpg', 'rb').read() for i in range(112)]
def align(n): return (n + unit - 1) // unit * unit
text = b''.join(b'line %06d: notes about the trip, nothing in particular\n' % i for i in range(80000))
images = {name: open(f'{data}/{name}.img.tmp', 'wb') for name in ('fragmented', 'whole')}
for f in images.values():
    for _ in range(size // (64 << 20)):
        chunk = rng.randbytes(64 << 20)
        f.write(chunk)
rows = []
at = 1 << 20
for i in range(100):
    p = photos[i]
    fragmented = i % 3 == 0
    gap = unit * int(math.exp(rng.uniform(0, math.log(1024)))) if fragmented else 0
    kind = ('random', 'text', 'zeros', 'photo')[(i // 3) % 4]
    if kind == 'random': filler = rng.randbytes(gap)
    elif kind == 'text': filler = (text * (gap // len(text) + 1))[:gap]
    elif kind == 'zeros': filler = bytes(gap)
    else:
        # Whole photos written into the gap first, as many as fit.
        filler = b''
        for q in sorted(photos[100:], key=len, reverse=True):
            if len(filler) + align(len(q)) <= gap:
                filler += q + rng.randbytes(align(len(q)) - len(q))
        filler += rng.randbytes(gap - len(filler))
    if fragmented:
        clusters = align(len(p)) // unit
        split = unit * rng.randint(max(1, clusters // 4), max(1, 3 * clusters // 4))
        layout = {'fragmented': [(at, p[:split]), (at + split, filler), (at + split + gap, p[split:])],
                  'whole': [(at, p), (at + align(len(p)), filler)]}
    else:
        split = 0
        layout = {'fragmented': [(at, p)], 'whole': [(at, p)]}
    for name, parts in layout.items():
        f = images[name]
        for offset, b in parts:
            f.seek(offset); f.write(b)
    rows.append((i, hashlib.md5(p).hexdigest(), len(p), 'yes' if fragmented else 'no', gap, kind, at, split))
    at += align(len(p)) + gap + unit * rng.randint(0, 16)
assert at < size
for name, f in images.items():
    f.close()
    os.replace(f'{data}/{name}.img.tmp', f'{data}/{name}.img')
with open(f'{data}/layout.tsv', 'w') as out:
    out.write('index\tmd5\tsize\tfragmented\tgap\tgap_holds\toffset\tsplit\n')
    for r in rows: out.write('\t'.join(map(str, r)) + '\n')
PY
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A scan cpu
for img in whole fragmented; do
    image=$data/$img.img
    cat "$image" >/dev/null
    for r in $(seq "$runs"); do "$driver" "$image" | awk -F'\t' '$1 == "scan_seconds" { print $2, $3 }'; done >"$work/times-$img"
    scan[$img]=$(cut -d' ' -f1 "$work/times-$img" | median)
    cpu[$img]=$(cut -d' ' -f2 "$work/times-$img" | median)
    mkdir -p "$work/ours-$img"
    "$driver" "$image" "$work/ours-$img" >"$work/ours-$img.tsv"
done
mkdir -p "$work/photorec"
start=$(date +%s.%N)
(cd "$work" && photorec /log /d "$work/photorec/f" /cmd "$data/fragmented.img" \
    partition_none,fileopt,everything,enable,wholespace,search >/dev/null 2>&1)
photorec_wall=$(echo "$(date +%s.%N) - $start" | bc)

"$py" - "$data" "$work" "${scan[whole]}" "${scan[fragmented]}" "$photorec_wall" "${cpu[whole]}" "${cpu[fragmented]}" <<'PY'
import csv, glob, hashlib, sys
data, work = sys.argv[1], sys.argv[2]
t_whole, t_frag, t_photorec, c_whole, c_frag = map(float, sys.argv[3:])
rows = list(csv.DictReader(open(f'{data}/layout.tsv'), delimiter='\t'))
def md5s(paths):
    return {hashlib.md5(open(p, 'rb').read()).hexdigest() for p in paths if p}
def ours(img):
    lines = [l.rstrip('\n').split('\t') for l in open(f'{work}/ours-{img}.tsv')][1:]
    return md5s(l[3] for l in lines), sum(1 for l in lines if l[2] == '1')
ours_frag, joined = ours('fragmented')
ours_whole, _ = ours('whole')
photorec = md5s(p for p in glob.glob(f'{work}/photorec/f*/*') if not p.endswith('.xml'))
def count(found, fragmented):
    return sum(1 for r in rows if r['md5'] in found and (r['fragmented'] == 'yes') == fragmented)
nf = sum(1 for r in rows if r['fragmented'] == 'yes')
nw = len(rows) - nf
print('| fragmented.img | photos | ours | PhotoRec |')
print('|---|---:|---:|---:|')
print(f"| fragmented, intact | {nf} | {count(ours_frag, True)} | {count(photorec, True)} |")
print(f"| in a row, intact | {nw} | {count(ours_frag, False)} | {count(photorec, False)} |")
print(f"| records joined from two pieces | | {joined} | |")
print(f"| wall time | | {t_frag:.2f} s (scan) | {t_photorec:.1f} s (search and recovery) |")
print()
print(f"whole.img: ours {count(ours_whole, False) + count(ours_whole, True)} of {len(rows)} intact, scan {t_whole:.2f} s; "
      f"fragmented / whole = {t_frag / t_whole:.3f} (processor time {c_whole:.2f} s and {c_frag:.2f} s: {c_frag / c_whole:.3f})")
for kind in ('random', 'text', 'zeros', 'photo'):
    sel = [r for r in rows if r['fragmented'] == 'yes' and r['gap_holds'] == kind]
    print(f"  gaps holding {kind}: {sum(1 for r in sel if r['md5'] in ours_frag)} of {len(sel)} joined by ours, "
          f"{sum(1 for r in sel if r['md5'] in photorec)} recovered whole by PhotoRec")
missed = []
if count(ours_frag, True) <= count(photorec, True): missed.append('fragmented photos: ours not ahead of PhotoRec')
if t_frag > 1.10 * t_whole: missed.append('scan time grows by more than 10%')
for m in missed: print('MISSED:', m)
sys.exit(1 if missed else 0)
PY
