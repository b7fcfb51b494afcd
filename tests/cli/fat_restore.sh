#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fast scan and restore of the generated FAT images, checked against the
# manifests the image generator writes: every listed file is found with its
# folder, size and state, and every intact one comes back byte-identical in
# the dated folder.
source "$(dirname "$0")/common.bash"

for image in fat12 fat16 fat32; do
    img=$fixtures/$image.img
    "$cli" scan --fast "$img" --types any --json >"$work/$image.jsonl" 2>"$work/$image.err"
    status=0
    "$cli" restore "$img" --types any --to "$work/$image-out" >"$work/$image.restored" 2>>"$work/$image.err" || status=$?
    [[ -d "$work/$image-out/Vormand - $today" ]] || fail "$image: no dated folder"
    /usr/bin/python3 - "$work/$image.jsonl" "$fixtures/$image.manifest.tsv" "$work/$image.restored" "$image" "$status" <<'PY' \
        || fail "$image: restore exited $status ($(cat "$work/$image.err"))"
import csv, hashlib, json, re, sys
jsonl, manifest, restored, image, status = sys.argv[1:]
keys = ["index", "engine_index", "name", "source_path", "size", "ext", "kind", "state", "chance", "cluster", "sector"]
chance = {1: 95, 2: 0, 3: 30, 4: 100}
records = []
for n, line in enumerate(open(jsonl, encoding="utf-8")):
    obj = json.loads(line)
    got = list(obj)
    assert got[:11] == keys and got[11:] in ([], ["exif"], ["joined"], ["joined", "exif"]), (image, got)
    assert obj["chance"] == chance.get(obj["state"], 50), obj
    assert obj["kind"] == 0 and obj["cluster"] is None and obj["sector"] is None, obj
    if "exif" in obj:
        assert list(obj["exif"]) == ["make", "model", "datetime", "exposure", "fnumber", "focal", "thumb_size"], obj
    records.append(obj)
assert sorted(r["index"] for r in records) == list(range(len(records))), image

rows = [r for r in csv.DictReader(open(manifest, encoding="utf-8"), delimiter="\t") if r["listed"] != "-"]
assert len(rows) == len(records), (image, len(rows), len(records))

written = {}
for line in open(restored, encoding="utf-8"):
    index, size, path = line.rstrip("\n").split("\t")
    written[int(index)] = (int(size), path)
# Overwritten and partial files are written out but not called restored:
# only the intact ones get their names, and the rest make the exit status 4.
intact = [r for r in records if r["state"] == 1]
assert len(written) == len(intact), (image, len(written), len(intact))
assert int(status) == (0 if len(intact) == len(records) else 4), (image, status)

unmatched = list(records)
for row in rows:
    pattern = re.compile("".join("." if ch == "?" else re.escape(ch) for ch in row["listed"].replace("\\", "/")) + r"\Z")
    hit = next((r for r in unmatched if pattern.match(r["source_path"].rstrip("/") + "/" + r["name"])), None)
    assert hit is not None, (image, row["listed"])
    unmatched.remove(hit)
    assert hit["size"] == int(row["size"]) and hit["state"] == int(row["state"]), (row, hit)
    if row["state"] == "1":
        size, path = written[hit["engine_index"]]
        data = open(path, "rb").read()
        assert len(data) == size == int(row["size"]), (row, size)
        assert hashlib.md5(data).hexdigest() == row["md5"], (image, row["path"])
PY
    # Nothing read from the volume named a folder: every file sits in the dated folder itself.
    [[ -z "$(find "$work/$image-out" -mindepth 3)" ]] || fail "$image: folders made without --keep-paths"
done

# A second restore on the same day gets a folder of its own; --flat writes
# into DIR and numbers a name that is taken.
"$cli" restore "$fixtures/fat32.img" --to "$work/fat32-out" --only 0 >"$work/again" 2>/dev/null
[[ "$(cut -f3 "$work/again")" == "$work/fat32-out/Vormand - $today (1)/"* ]] || fail "second dated folder: $(cat "$work/again")"
"$cli" restore "$fixtures/fat32.img" --to "$work/flat" --only 0 --flat >"$work/flat1" 2>/dev/null
"$cli" restore "$fixtures/fat32.img" --to "$work/flat" --only 0 --flat >"$work/flat2" 2>/dev/null
first=$(cut -f3 "$work/flat1"); second=$(cut -f3 "$work/flat2")
[[ "$first" == "$work/flat/"* && "$second" == *_1.* ]] || fail "flat names: $first / $second"
cmp "$first" "$second"

# --keep-paths recreates the folders below the restore folder.
"$cli" restore "$fixtures/fat32.img" --to "$work/paths" --keep-paths >"$work/paths.txt" 2>/dev/null
grep -q "$work/paths/Vormand - $today/Отпуск/Закат.jpg" "$work/paths.txt" || fail "keep-paths: $(cat "$work/paths.txt")"

# JSON restore lines.
"$cli" restore "$fixtures/fat32.img" --types any --to "$work/json" --json --only 3 >"$work/json.txt" 2>/dev/null
/usr/bin/python3 -c '
import json, sys
lines = open(sys.argv[1]).read().splitlines()
assert len(lines) == 1, lines
obj = json.loads(lines[0])
assert list(obj) == ["index", "engine_index", "name", "written_to", "size", "result"], obj
assert obj["engine_index"] == 3 and obj["result"] == "restored", obj
assert open(obj["written_to"], "rb").read().__len__() == obj["size"], obj
' "$work/json.txt"

# Restored files keep the modification time the volume kept (the fixtures
# are written at 2010-01-01 12:00 UTC).
"$cli" restore "$fixtures/fatcase.img" --types any --flat --to "$work/times" >"$work/times.txt" 2>/dev/null
[[ -s "$work/times.txt" ]] || fail "fatcase: nothing restored"
while IFS=$'\t' read -r _index _size path; do
    [[ $(stat -c %Y "$path") == 1262347200 ]] || fail "$path: modification time $(stat -c %y "$path")"
done <"$work/times.txt"
