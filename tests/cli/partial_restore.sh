#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files that cannot be restored completely never look restored. From an
# image cut short (the files past its end can only be read in part), every
# file written under its own name is whole, the others are counted as
# failures (exit 4); --keep-partial keeps what could be read as NAME.part.
# The same holds on a loop device whose backing file is cut short after it
# was attached (needs root).
source "$(dirname "$0")/common.bash"
manifest=$fixtures/fat32.manifest.tsv
cp "$fixtures/fat32.img" "$work/cut.img"
# Cut the image 16 KiB before the end of its last data, inside the last
# file written to the volume.
cut=$(/usr/bin/python3 -c '
import sys
data = open(sys.argv[1], "rb").read()
last = max(i for i in range(0, len(data), 4096) if any(data[i:i + 4096]))
print((last - 16384) // 512 * 512)' "$work/cut.img")
truncate -s "$cut" "$work/cut.img"

check() {  # check NAME OUTDIR ERRFILE STATUS KEEP
    local name=$1 out=$2 err=$3 status=$4 keep=$5
    ((status == 4)) || fail "$name: exit $status, wanted 4: $(cat "$err")"
    /usr/bin/python3 - "$manifest" "$out" "$keep" "$name" <<'PY'
import csv, hashlib, os, sys
manifest, out, keep, name = sys.argv[1:]
md5s = {r["md5"] for r in csv.DictReader(open(manifest, encoding="utf-8"), delimiter="\t")}
whole = partial = 0
for root, _, files in os.walk(out):
    for f in files:
        data = open(os.path.join(root, f), "rb").read()
        if f.endswith(".part"):
            assert keep == "1", (name, "a .part file without --keep-partial", f)
            partial += 1
        else:
            assert hashlib.md5(data).hexdigest() in md5s, (name, "looks restored but differs", f)
            whole += 1
assert whole > 0, (name, "nothing restored")
assert keep == "0" or partial > 0, (name, "nothing kept partial")
PY
    grep -Eq "could not be restored completely" "$err" || fail "$name: failures not counted: $(cat "$err")"
}

for keep in 0 1; do
    extra=(); ((keep)) && extra=(--keep-partial)
    set +e
    "$cli" --lang en restore "$work/cut.img" --types any --to "$work/out$keep" --flat "${extra[@]}" >/dev/null 2>"$work/err$keep"
    status=$?
    set -e
    check "cut image, keep=$keep" "$work/out$keep" "$work/err$keep" "$status" "$keep"
done

# JSON: one line per file tried, saying how it ended.
for keep in 0 1; do
    extra=(); ((keep)) && extra=(--keep-partial)
    "$cli" restore "$work/cut.img" --types any --to "$work/json$keep" --flat --json "${extra[@]}" >"$work/json$keep.txt" 2>/dev/null || true
    /usr/bin/python3 - "$work/json$keep.txt" "$keep" <<'PY'
import json, os, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
keep = sys.argv[2] == "1"
results = [l["result"] for l in lines]
assert "restored" in results and ("partial" if keep else "failed") in results, results
for l in lines:
    fields = ["index", "engine_index", "name", "written_to", "size", "result"]
    assert list(l) == fields + (["reason"] if l["result"] == "failed" else []), l
    if l["result"] == "failed":
        assert l["written_to"] is None and l["reason"], l
    else:
        assert os.path.getsize(l["written_to"]) == l["size"], l
        assert l["written_to"].endswith(".part") == (l["result"] == "partial"), l
PY
done

if [[ $(id -u) -eq 0 ]] && command -v losetup >/dev/null; then
    cp "$fixtures/fat32.img" "$work/loop.img"
    if loop=$(losetup --find --show --read-only "$work/loop.img" 2>/dev/null); then
        trap 'losetup -d "$loop"; rm -rf "$work"' EXIT
        truncate -s "$cut" "$work/loop.img"
        set +e
        "$cli" --lang en restore "$loop" --types any --to "$work/outloop" --flat >/dev/null 2>"$work/errloop"
        status=$?
        set -e
        check "loop device cut short" "$work/outloop" "$work/errloop" "$status" 0
    fi
fi
