#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every format sample (tools/make-format-samples, and the corpus's camera
# raw files when ../shared/corpus is there) carved by us and by
# PhotoRec from two volumes: a raw image with each file at a 4 KiB boundary
# between random bytes, and a FAT32 card holding the same files, deleted.
# Per volume and tool: files restored exactly (the original's MD5) and
# pieces of other files (outputs that are no sample).
#
# Target: every file PhotoRec restores exactly, we restore exactly, with no
# more pieces of other files.
#
#   bench/formats-vs-photorec.sh        (BUILD_DIR as in bench/README.md)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=${VORMAND_CLI:-$build/cli/vormand-cli}
py=/usr/bin/python3
for tool in "$cli" photorec mkfs.fat mcopy mdel "$py"; do
    command -v "$tool" >/dev/null || [[ -x "$tool" ]] || {
        echo "formats-vs-photorec: $tool is missing (build vormand-cli; scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
samples=$work/samples
"$root/tools/make-format-samples" "$samples"
# The camera raw files of the third-party corpus, where there is one: no
# tool here writes them.
corpus=${KOLVEX_CORPUS_DIR:-$root/../shared/corpus}
if [[ -d "$corpus/raw" ]]; then
    for name in FujiFilm.raf:raf Panasonic.rw2:rw2 CanonRaw.crw:crw exiv2-canon-powershot-s40.crw:crw; do
        cp "$corpus/raw/${name%%:*}" "$samples/"
        printf '%s\t%s\t%s\tyes\n' "${name%%:*}" "${name##*:}" "$(stat -c %s "$samples/${name%%:*}")" \
            >>"$samples/samples.tsv"
    done
fi

"$py" - "$samples" "$work" <<'PY'
import os, random, sys
src, work = sys.argv[1:3]
random.seed(36)
rows = [l.split('\t') for l in open(os.path.join(src, 'samples.tsv')).read().splitlines()]
img = bytearray(random.randbytes(8192))
for name, ext, size, found in rows:
    if found != 'yes': continue
    img += open(os.path.join(src, name), 'rb').read()
    img += random.randbytes((4096 - len(img) % 4096) % 4096 + 4096)
open(os.path.join(work, 'raw.img'), 'wb').write(img)
with open(os.path.join(work, 'list'), 'w') as out:
    out.write('\n'.join(r[0] for r in rows if r[3] == 'yes') + '\n')
PY

export MTOOLS_SKIP_CHECK=1
card=$work/card.img
truncate -s 320M "$card"
mkfs.fat -F 32 -s 8 "$card" >/dev/null
while read -r name; do mcopy -i "$card" "$samples/$name" "::$name"; done <"$work/list"
while read -r name; do mdel -i "$card" "::$name"; done <"$work/list"

for volume in raw card; do
    image=$work/$volume.img
    mkdir -p "$work/$volume-photorec" "$work/$volume-ours"
    (cd "$work" && photorec /log /d "$work/$volume-photorec/f" /cmd "$image" \
        partition_none,fileopt,everything,enable,search >/dev/null 2>&1)
    "$cli" restore "$image" --full --types any --to "$work/$volume-ours" --flat >/dev/null 2>&1 || true
done

"$py" - "$samples" "$work" <<'PY'
import hashlib, os, sys
src, work = sys.argv[1:3]
names = open(os.path.join(work, 'list')).read().split()
by_hash = {hashlib.md5(open(os.path.join(src, n), 'rb').read()).hexdigest(): n for n in names}
def score(folder):
    exact, other = set(), 0
    for top, _, files in os.walk(folder):
        for f in files:
            if f.endswith(('.log', '.ses')): continue
            h = hashlib.md5(open(os.path.join(top, f), 'rb').read()).hexdigest()
            if h in by_hash: exact.add(by_hash[h])
            else: other += 1
    return exact, other
failed = False
print(f'{len(names)} samples')
print('| volume | ours exact | ours pieces | PhotoRec exact | PhotoRec pieces | PhotoRec only |')
print('|---|---:|---:|---:|---:|---|')
for volume in ('raw', 'card'):
    o, oo = score(os.path.join(work, volume + '-ours'))
    p, po = score(os.path.join(work, volume + '-photorec'))
    only = sorted(p - o)
    print(f'| {volume} | {len(o)} | {oo} | {len(p)} | {po} | {", ".join(only) or "-"} |')
    failed |= bool(only) or oo > po
sys.exit(1 if failed else 0)
PY
