#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files written around other files: the listing and the JSON lines say which
# ones are joined from pieces, and the restored photos are the originals.
source "$(dirname "$0")/common.bash"
frag=${KOLVEX_FIXTURES_DIR}/fragments
img=$frag/frag16.img

for mode in fast full; do
    "$cli" scan --$mode "$img" --types any --json >"$work/$mode.jsonl" 2>"$work/$mode.err" \
        || fail "$mode scan exited $? ($(cat "$work/$mode.err"))"
    "$cli" scan --$mode "$img" --types any >"$work/$mode.txt" 2>>"$work/$mode.err"
    status=0
    "$cli" restore --$mode "$img" --types any --to "$work/$mode-out" >"$work/$mode.restored" 2>>"$work/$mode.err" || status=$?
    /usr/bin/python3 - "$mode" "$work/$mode.jsonl" "$work/$mode.txt" "$work/$mode.restored" "$frag" "$status" <<'PY' \
        || fail "$mode restore exited $status ($(cat "$work/$mode.err"))"
import csv, json, sys
mode, jsonl, text, restored, frag, status = sys.argv[1:]
records = [json.loads(line) for line in open(jsonl, encoding="utf-8")]
# A join nothing confirms (text around other files) is listed partial, and
# its restore is a partial result: exit status 4.
assert int(status) == (4 if any(r["state"] in (0, 2, 3) for r in records) else 0), (mode, status)
written = {}
for line in open(restored, encoding="utf-8"):
    index, size, path = line.rstrip("\n").split("\t")
    written[int(index)] = path
plain = {}
for line in open(text, encoding="utf-8").read().splitlines()[1:]:
    cells = line.split("\t")
    if cells[0].isdigit():
        plain[int(cells[0])] = cells
for r in records:
    # The key is there only when it holds; the plain listing agrees.
    assert r.get("joined", True) is True, r
    assert (plain[r["engine_index"]][-1] == "joined from pieces") == ("joined" in r), (r, plain[r["engine_index"]])
rows = list(csv.DictReader(open(frag + "/manifest.tsv", encoding="utf-8"), delimiter="\t"))
photos = {"fast": ["onegap", "twogap", "contiguous"], "full": ["onegap", "contiguous"]}[mode]
for row in rows:
    if row["case"] not in photos:
        continue
    original = open(frag + "/" + row["file"], "rb").read()
    hits = [r for r in records if r["size"] == len(original)]
    assert len(hits) == 1, (mode, row, hits)
    assert ("joined" in hits[0]) == (row["joined"] == "yes"), (mode, row, hits[0])
    assert open(written[hits[0]["engine_index"]], "rb").read() == original, (mode, row)
PY
done
echo ok
