#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Real-world volume shapes, ours against The Sleuth Kit: an exFAT card, whole
# disks with MBR and GPT tables, and quick-formatted FAT16/FAT32 cards. Each
# tool restores what it can; a file counts when its bytes are byte for byte
# one of the manifest's deleted files (and, for "named", when its name is
# also the original's).
#
#   bench/volumes-compare.sh        (BUILD_DIR, default build)
#
# Ours: vormand-cli restore --fast --types any. Peer: tsk_recover (deleted
# files; on a partitioned disk once per partition mmls lists).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cli=$build/cli/vormand-cli
data=${BENCH_DATA:-$build/bench-data}/volumes
[[ -x $cli ]] || { echo "volumes-compare: build vormand-cli first ($cli)" >&2; exit 3; }
for tool in tsk_recover mmls md5sum /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "volumes-compare: $tool is missing" >&2; exit 3; }
done
mkdir -p "$data"
"$root/tools/make-partition-fixtures" "$data/partitions"
"$root/tools/make-quickformat-fixtures" "$data/quickformat"
gzip -dc "$root/tests/fixtures/exfat/exfat-basic.img.gz" >"$data/exfat-basic.img"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/home XDG_CONFIG_HOME=$work/home LC_ALL=C.UTF-8

# case: name image manifest md5-column name-column(path column, basename taken)
cases=(
    "exfat|$data/exfat-basic.img|$root/tests/fixtures/exfat/exfat-basic.tsv|3|1"
    "mbr-two-fat|$data/partitions/mbr-two-fat.img|$data/partitions/mbr-two-fat.tsv|4|2"
    "mbr-logical|$data/partitions/mbr-logical.img|$data/partitions/mbr-logical.tsv|4|2"
    "gpt-fat-ntfs|$data/partitions/gpt-fat-ntfs.img|$data/partitions/gpt-fat-ntfs.tsv|4|2"
    "quick16|$data/quickformat/quick16.img|$data/quickformat/quick16.tsv|4|2"
    "quick32|$data/quickformat/quick32.img|$data/quickformat/quick32.tsv|4|2"
)

# score DIR MANIFEST MD5COL NAMECOL: "identical named" counts
score() {
    /usr/bin/python3 - "$@" <<'PY'
import csv, hashlib, os, sys
out, manifest, md5col, namecol = sys.argv[1], sys.argv[2], int(sys.argv[3]) - 1, int(sys.argv[4]) - 1
rows = list(csv.reader(open(manifest, encoding='utf-8'), delimiter='\t'))[1:]
want = {r[md5col]: r[namecol].replace('\\', '/').rsplit('/', 1)[-1] for r in rows}
got, named = set(), set()
for d, _, files in os.walk(out):
    for f in files:
        h = hashlib.md5(open(os.path.join(d, f), 'rb').read()).hexdigest()
        if h in want:
            got.add(h)
            if f == want[h]:
                named.add(h)
print(len(got), len(named), len(want))
PY
}

printf '| volume | deleted files | ours: identical (named) | ours: time | tsk_recover: identical (named) | tsk_recover: time |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for c in "${cases[@]}"; do
    IFS='|' read -r name img manifest md5col namecol <<<"$c"
    rm -rf "$work/ours" "$work/tsk"
    /usr/bin/time -o "$work/t1" -f %e "$cli" restore "$img" --fast --types any --flat --no --to "$work/ours" >/dev/null 2>&1 || true
    mkdir -p "$work/tsk"
    start=$(date +%s%N)
    offsets=$(mmls -a "$img" 2>/dev/null | awk '$1 ~ /^[0-9]+:$/ && $3 ~ /^[0-9]+$/ { print $3 + 0 }' || true)
    if [[ -z $offsets ]]; then
        tsk_recover "$img" "$work/tsk/p" >/dev/null 2>&1 || true
    else
        for o in $offsets; do tsk_recover -o "$o" "$img" "$work/tsk/$o" >/dev/null 2>&1 || true; done
    fi
    tsk_s=$(echo "scale=2; ($(date +%s%N) - $start) / 1000000000" | bc)
    read -r og on total < <(score "$work/ours" "$manifest" "$md5col" "$namecol")
    read -r tg tn _ < <(score "$work/tsk" "$manifest" "$md5col" "$namecol")
    printf '| %s | %s | %s (%s) | %s s | %s (%s) | %s s |\n' "$name" "$total" "$og" "$on" "$(cat "$work/t1")" "$tg" "$tn" "$tsk_s"
done
