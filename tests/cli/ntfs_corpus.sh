#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The NTFS test image of the corpus (DFTT #7): the fast scan lists the
# deleted files from the master file table, with their folders, and the
# restore brings back the bytes the truth table gives.
source "$(dirname "$0")/common.bash"
corpus=${KOLVEX_CORPUS_DIR:-}
zip=$corpus/volumes/7-undel-ntfs.zip
# 77: CTest's skip code for these scripts.
[[ -f "$zip" ]] || {
    echo "SKIP: corpus not present: this case reads volumes/7-undel-ntfs.zip from the third-party corpus;" \
         "set KOLVEX_CORPUS_DIR (now ${corpus:-unset}) to a copy of it"
    exit 77
}
unzip -q -o "$zip" -d "$work/ntfs"
img=$(find "$work/ntfs" -name '*.dd' | head -1)
before=$(md5sum <"$img")

"$cli" scan "$img" --types any --json >"$work/scan.jsonl" 2>"$work/scan.err" || fail "scan exited $?: $(cat "$work/scan.err")"
"$cli" restore "$img" --types any --keep-paths --to "$work/out" >"$work/restored.tsv" 2>"$work/restore.err" || true
/usr/bin/python3 - "$work/scan.jsonl" "$corpus/volumes/7-undel-ntfs.truth.tsv" "$work/restored.tsv" <<'PY'
import csv, hashlib, json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
rows = [r for r in csv.DictReader((l for l in open(sys.argv[2], encoding="utf-8") if not l.startswith("#")), delimiter="\t")]
written = {}
for line in open(sys.argv[3], encoding="utf-8"):
    index, size, path = line.rstrip("\n").split("\t")
    written[int(index)] = path
for r in records:
    assert r["state"] == 4 and r["chance"] == 100 and r["kind"] == 0, r
checked = 0
for row in rows:
    if row["path"].endswith("\\") or ":" in row["path"]:
        continue  # folders and alternate data streams are not files of the list
    folder, _, name = row["path"].rpartition("\\")
    hits = [r for r in records if r["name"] == name]
    assert hits, ("not listed", row["path"])
    hit = hits[0]
    assert hit["size"] == int(row["size"]), (row, hit)
    if hit["engine_index"] in written:
        data = open(written[hit["engine_index"]], "rb").read()
        assert hashlib.md5(data).hexdigest() == row["md5"], ("bytes differ", row["path"])
        checked += 1
assert checked >= 6, checked
PY
[[ "$(md5sum <"$img")" == "$before" ]] || fail "the image changed"
# No full-scan offer on NTFS.
if "$cli" scan "$img" --types mkv --yes 2>&1 >/dev/null | grep -q "full"; then fail "full scan offered on NTFS"; fi
