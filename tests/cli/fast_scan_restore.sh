#!/usr/bin/env bash
# Fast scan and restore of the generated FAT images, checked against the
# manifests the image generator writes.
set -euo pipefail
cli=${VORMAND_CLI:?}
fixtures=${KOLVEX_FIXTURES_DIR:?}/fat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for image in fat12 fat16 fat32; do
    img=$fixtures/$image.img
    manifest=$fixtures/$image.manifest.tsv
    "$cli" scan --fast "$img" --json >"$work/$image.jsonl" 2>"$work/$image.err"
    "$cli" restore "$img" --to "$work/$image-out" >"$work/$image.restored" 2>>"$work/$image.err"
    python3 - "$work/$image.jsonl" "$manifest" "$work/$image.restored" "$image" <<'PY'
import csv, hashlib, json, re, sys
jsonl, manifest, restored, image = sys.argv[1:]
keys = ["index", "name", "path", "size", "state", "chance", "kind", "ext", "cluster"]
chance = {1: 95, 2: 0, 3: 30, 4: 100}
records = []
with open(jsonl, encoding="utf-8") as f:
    for n, line in enumerate(f):
        obj = json.loads(line)
        got = list(obj.keys())
        assert got[:9] == keys and got[9:] in ([], ["exif"]), (image, got)
        assert obj["index"] == n, (image, obj)
        assert obj["chance"] == chance.get(obj["state"], 50), obj
        assert obj["kind"] == 0 and obj["cluster"] is None, obj
        if "exif" in obj:
            assert set(obj["exif"]) == {"make", "model", "datetime", "exposure", "fnumber", "focal", "thumb_size"}
        records.append(obj)

rows = [r for r in csv.DictReader(open(manifest, encoding="utf-8"), delimiter="\t") if r["listed"] != "-"]
assert len(rows) == len(records), (image, len(rows), len(records))

def pattern(listed):
    return re.compile("".join("." if ch == "?" else re.escape(ch) for ch in listed.replace("\\", "/")) + r"\Z")

written = {}
for line in open(restored, encoding="utf-8"):
    index, size, path = line.rstrip("\n").split("\t")
    written[int(index)] = (int(size), path)

unmatched = list(records)
for row in rows:
    pat = pattern(row["listed"])
    hit = next((r for r in unmatched if pat.match((r["path"].rstrip("/") + "/" + r["name"]))), None)
    assert hit is not None, (image, row["listed"])
    unmatched.remove(hit)
    assert hit["size"] == int(row["size"]), (row, hit)
    assert hit["state"] == int(row["state"]), (row, hit)
    if row["state"] == "1":
        size, path = written[hit["index"]]
        data = open(path, "rb").read()
        assert len(data) == size == int(row["size"]), (row, size)
        assert hashlib.md5(data).hexdigest() == row["md5"], (image, row["path"])
PY
    # Nothing read from the volume named a folder: every file sits directly in DIR.
    if find "$work/$image-out" -mindepth 2 | grep -q .; then
        echo "restore without --keep-paths created folders" >&2; exit 1
    fi
done

# A second restore into the same folder keeps both copies.
first=$(head -1 "$work/fat32.restored" | cut -f3)
"$cli" restore "$fixtures/fat32.img" --to "$work/fat32-out" --only 0 >"$work/again" 2>/dev/null
second=$(cut -f3 "$work/again")
[[ "$second" != "$first" && -f "$first" && -f "$second" ]]
[[ "$second" == *_1.* ]]
cmp "$first" "$second"

# --keep-paths recreates the directories below DIR.
"$cli" restore "$fixtures/fat32.img" --to "$work/paths" --keep-paths >"$work/paths.txt" 2>/dev/null
grep -q "$work/paths/Отпуск/Закат.jpg" "$work/paths.txt"
[[ -f "$work/paths/Отпуск/Закат.jpg" ]]
