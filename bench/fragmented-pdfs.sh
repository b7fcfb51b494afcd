#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fragmented PDFs in the full scan: ours (FindErasedFilesScan and
# RestoreErasedFile through the C interface, bench/fragments-driver.c)
# against PhotoRec on a 256 MiB image.
#
# Documents (made once, kept in $BENCH_DATA/pdf-fragments): 36 text
# documents of 10 to 185 pages written by ghostscript, as saved, with
# qpdf's object and cross-reference streams, with one to three incremental
# updates, and linearized by qpdf.
# Image: random bytes holding every document at a 4 KiB boundary; every one
# is cut into two pieces at a 4 KiB boundary between a quarter and three
# quarters of its length, with 32 to 256 KiB of random bytes between them.
#
# Counts: documents restored byte-identical (MD5) per tool and kind.
# Target: more documents intact than PhotoRec. Exits non-zero when missed.
#
#   bench/fragmented-pdfs.sh     (BUILD_DIR, BENCH_DATA as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/pdf-fragments
py=/usr/bin/python3
lib=$build/engine/libkolvex.so
for tool in photorec gs qpdf cc md5sum "$py"; do
    command -v "$tool" >/dev/null || { echo "fragmented-pdfs: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[[ -f $lib ]] || { echo "fragmented-pdfs: build the engine first (cmake --build $build --target kolvex)" >&2; exit 1; }

mkdir -p "$data/docs"
driver=$data/fragments-driver
cc -O2 -std=c11 -Wall -Wextra -I"$root/engine/include" "$root/bench/fragments-driver.c" \
    -L"$(dirname "$lib")" -lkolvex -Wl,-rpath,"$(dirname "$lib")" -o "$driver"

docs=$data/docs
if [[ ! -f $docs/.done ]]; then
    seq 1 40000 | sed 's/^/a line of the report, number /' >"$docs/.text"
    for i in $(seq 0 35); do
        pages=$((10 + i * 5))
        {
            printf '%%!PS\n/Times-Roman findfont 11 scalefont setfont\n'
            for p in $(seq 1 "$pages"); do
                printf '72 740 moveto (Page %d of document %d) show\n' "$p" "$i"
                sed -n "$((p * 13 % 39000 + 1)),$((p * 13 % 39000 + 55))p" "$docs/.text" |
                    awk -v s="$i" '{printf "72 %d moveto (%s %d) show\n", 720 - NR * 12, $0, s * NR}'
                printf 'showpage\n'
            done
        } >"$docs/.doc.ps"
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$docs/.doc.pdf" "$docs/.doc.ps"
        case $((i % 4)) in
            0) cp "$docs/.doc.pdf" "$docs/saved$i.pdf" ;;
            1) qpdf --object-streams=generate "$docs/.doc.pdf" "$docs/streams$i.pdf" ;;
            2) "$root/tools/add-pdf-updates" "$docs/.doc.pdf" "$docs/updated$i.pdf" $((i % 3 + 1)) ;;
            3) qpdf --linearize "$docs/.doc.pdf" "$docs/linear$i.pdf" ;;
        esac
    done
    rm -f "$docs"/.doc.* "$docs/.text"
    touch "$docs/.done"
fi

if [[ ! -f $data/layout.tsv || ! -f $data/fragmented.img ]]; then
    "$py" - "$data" <<'PY'
import hashlib, os, random, re, sys
data = sys.argv[1]
rng = random.Random(1213)
unit = 4096
names = sorted(n for n in os.listdir(f'{data}/docs') if n.endswith('.pdf'))
def align(n): return (n + unit - 1) // unit * unit
size = 256 << 20
rows = []
with open(f'{data}/fragmented.img.tmp', 'wb') as f:
    for _ in range(size // (64 << 20)):
        f.write(rng.randbytes(64 << 20))
    at = 1 << 20
    for n in names:
        b = open(f'{data}/docs/{n}', 'rb').read()
        clusters = align(len(b)) // unit
        split = unit * rng.randint(max(1, clusters // 4), max(1, 3 * clusters // 4))
        gap = unit * rng.randint(8, 64)
        f.seek(at); f.write(b[:split])
        f.seek(at + split + gap); f.write(b[split:])
        rows.append((n, re.sub(r'\d+\.pdf$', '', n), hashlib.md5(b).hexdigest(), len(b), at, split, gap))
        at += align(len(b)) + gap + unit * rng.randint(1, 16)
    assert at < size
os.replace(f'{data}/fragmented.img.tmp', f'{data}/fragmented.img')
with open(f'{data}/layout.tsv', 'w') as out:
    out.write('name\tkind\tmd5\tsize\toffset\tsplit\tgap\n')
    for r in rows: out.write('\t'.join(map(str, r)) + '\n')
PY
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$data/fragmented.img
cat "$image" >/dev/null
mkdir -p "$work/ours" "$work/photorec"
"$driver" "$image" "$work/ours" >"$work/ours.tsv"
(cd "$work" && photorec /log /d "$work/photorec/f" /cmd "$image" \
    partition_none,fileopt,everything,enable,wholespace,search >/dev/null 2>&1)

"$py" - "$data" "$work" <<'PY'
import collections, csv, glob, hashlib, sys
data, work = sys.argv[1], sys.argv[2]
rows = list(csv.DictReader(open(f'{data}/layout.tsv'), delimiter='\t'))
def md5s(paths):
    return {hashlib.md5(open(p, 'rb').read()).hexdigest() for p in paths if p}
lines = [l.rstrip('\n').split('\t') for l in open(f'{work}/ours.tsv')][1:]
ours = md5s(l[3] for l in lines if l[3].endswith('.pdf'))
photorec = md5s(p for p in glob.glob(f'{work}/photorec/f*/*.pdf'))
kinds = collections.OrderedDict()
for r in rows: kinds.setdefault(r['kind'], []).append(r)
print('| documents cut in two | count | ours intact | PhotoRec intact |')
print('|---|---:|---:|---:|')
for kind, sel in kinds.items():
    print(f"| {kind} | {len(sel)} | {sum(r['md5'] in ours for r in sel)} | {sum(r['md5'] in photorec for r in sel)} |")
total_ours = sum(r['md5'] in ours for r in rows)
total_photorec = sum(r['md5'] in photorec for r in rows)
print(f"| all | {len(rows)} | {total_ours} | {total_photorec} |")
if total_ours <= total_photorec:
    print('MISSED: fragmented PDFs: ours not ahead of PhotoRec')
    sys.exit(1)
PY
