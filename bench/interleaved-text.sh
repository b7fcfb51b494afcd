#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two rows against PhotoRec, each on a small image made here:
#  - the interleaved photo of tools/make-fragment-fixtures (a FAT16 card where
#    a deleted 9 MiB file lies between the two pieces of a deleted 1.1 MB
#    photo, every cluster free): ours in the fast listing and the full scan,
#    PhotoRec's whole-space search;
#  - plain text: a 64 MiB raw image of random bytes holding 60 text files
#    (UTF-8 with LF and CR LF, CP1251, CP866, Latin-1; 200 bytes to 256 KB),
#    each at a 4 KiB boundary with its last block filled with zeros.
# A file counts when a recovered file has its MD5. Wall times of the full
# scans and restores of both tools (cached images).
#
#   bench/interleaved-text.sh        (BUILD_DIR, BENCH_DATA as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
data=${BENCH_DATA:-$build/bench-data}/interleaved-text
cli=${VORMAND_CLI:-$build/cli/vormand-cli}
py=/usr/bin/python3
for tool in "$cli" photorec md5sum bc "$py"; do
    command -v "$tool" >/dev/null || [[ -x "$tool" ]] || { echo "interleaved-text: $tool is missing" >&2; exit 1; }
done
mkdir -p "$data"
"$root/tools/make-fragment-fixtures" "$data/fragments"
if [[ ! -f "$data/text.img" ]]; then
    "$py" - "$data" <<'PY'
import hashlib, os, random, sys
data = sys.argv[1]
rng = random.Random(27)
words = ('quick brown foxes jump over lazy dogs while the card sleeps and photos wait '
         'съешь же ещё этих мягких французских булок да выпей чаю').split()
encodings = [('utf-8', '\n'), ('utf-8', '\r\n'), ('cp1251', '\r\n'), ('cp866', '\n'), ('latin-1', '\n')]
size = 64 << 20
with open(f'{data}/text.img.tmp', 'wb') as f:
    f.write(random.Random(1).randbytes(size))
rows, at = [], 17 * 4096
with open(f'{data}/text.img.tmp', 'r+b') as f:
    for i in range(60):
        enc, eol = encodings[i % len(encodings)]
        target = int(200 * (1300 ** (rng.random())))
        lines, n = [], 0
        while n < target:
            ws = [w for w in (rng.choice(words) for _ in range(rng.randint(3, 12)))]
            if enc == 'latin-1': ws = [w.encode('latin-1', 'replace').decode('latin-1').replace('?', 'é') for w in ws]
            line = ' '.join(ws) + eol
            lines.append(line); n += len(line.encode(enc, 'replace'))
        body = ''.join(lines).encode(enc, 'replace')
        f.seek(at); f.write(body + b'\0' * (-len(body) % 4096))
        rows.append((hashlib.md5(body).hexdigest(), len(body), f'{enc} {eol!r}', at))
        at += (len(body) // 4096 + 1 + rng.randint(1, 8)) * 4096
os.replace(f'{data}/text.img.tmp', f'{data}/text.img')
with open(f'{data}/text.tsv', 'w') as out:
    for r in rows: out.write('\t'.join(map(str, r)) + '\n')
PY
fi

work=$(mktemp -d "$data/run.XXXXXX")
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
run_ours() {  # $1 image, $2 out dir, $3 mode
    local start; start=$(now)
    "$cli" restore "$1" --to "$2" --flat --"$3" --types any --include-live --yes >/dev/null 2>&1 || true
    echo "$(now) - $start" | bc
}
run_photorec() {  # $1 image, $2 out dir
    local start; start=$(now)
    mkdir -p "$2"
    (cd "$2" && photorec /log /d "$2/f" /cmd "$1" partition_none,fileopt,everything,enable,wholespace,search \
        >/dev/null 2>&1) || true
    echo "$(now) - $start" | bc
}
photo=$data/fragments/interleaved16.img
text=$data/text.img
cat "$photo" "$text" >/dev/null
t_fast=$(run_ours "$photo" "$work/ours-fast" fast)
t_full=$(run_ours "$photo" "$work/ours-full" full)
t_pr_photo=$(run_photorec "$photo" "$work/pr-photo")
t_text=$(run_ours "$text" "$work/ours-text" full)
t_pr_text=$(run_photorec "$text" "$work/pr-text")

"$py" - "$data" "$work" "$t_fast" "$t_full" "$t_pr_photo" "$t_text" "$t_pr_text" <<'PY'
import glob, hashlib, os, sys
data, work = sys.argv[1], sys.argv[2]
t_fast, t_full, t_pr_photo, t_text, t_pr_text = map(float, sys.argv[3:])
def md5s(folder):
    out = set()
    for p in glob.glob(f'{folder}/**/*', recursive=True):
        if os.path.isfile(p) and not p.endswith('.xml'):
            out.add(hashlib.md5(open(p, 'rb').read()).hexdigest())
    return out
photo = hashlib.md5(open(f'{data}/fragments/photo.jpg', 'rb').read()).hexdigest()
fast, full, pr = md5s(f'{work}/ours-fast'), md5s(f'{work}/ours-full'), md5s(f'{work}/pr-photo')
yes = lambda b: 'yes' if b else 'no'
print('| interleaved16.img | ours fast | ours full | PhotoRec |')
print('|---|---:|---:|---:|')
print(f'| photo intact (two pieces, a deleted 9 MiB file between) | {yes(photo in fast)} | {yes(photo in full)} | {yes(photo in pr)} |')
print(f'| wall time (restore of everything found) | {t_fast:.2f} s | {t_full:.2f} s | {t_pr_photo:.2f} s |')
print()
rows = [l.rstrip('\n').split('\t') for l in open(f'{data}/text.tsv')]
ours, pr = md5s(f'{work}/ours-text'), md5s(f'{work}/pr-text')
# Found: some recovered file starts with the text's first 512 bytes.
def heads(folder):
    return {open(p, 'rb').read(512) for p in glob.glob(f'{folder}/**/*', recursive=True)
            if os.path.isfile(p) and not p.endswith('.xml')}
img = open(f'{data}/text.img', 'rb')
def head_of(r):
    img.seek(int(r[3])); return img.read(min(512, int(r[1])))
ours_heads, pr_heads = heads(f'{work}/ours-text'), heads(f'{work}/pr-text')
def found(r, hs): return any(h.startswith(head_of(r)) for h in hs)
n_ours = len(glob.glob(f'{work}/ours-text/**/*.txt', recursive=True))
n_pr = len([p for p in glob.glob(f'{work}/pr-text/**/*', recursive=True) if p.endswith('.txt')])
print('| text.img (60 text files): found / intact | ours | PhotoRec |')
print('|---|---:|---:|')
for kind in sorted({r[2] for r in rows}):
    sel = [r for r in rows if r[2] == kind]
    print(f'| {kind} ({len(sel)}) | {sum(found(r, ours_heads) for r in sel)} / {sum(r[0] in ours for r in sel)} '
          f'| {sum(found(r, pr_heads) for r in sel)} / {sum(r[0] in pr for r in sel)} |')
print(f'| all ({len(rows)}) | {sum(found(r, ours_heads) for r in rows)} / {sum(r[0] in ours for r in rows)} '
      f'| {sum(found(r, pr_heads) for r in rows)} / {sum(r[0] in pr for r in rows)} |')
print(f'| .txt files written | {n_ours} | {n_pr} |')
print(f'| wall time | {t_text:.2f} s | {t_pr_text:.2f} s |')
PY
