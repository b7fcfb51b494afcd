#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-disk images: scan lists every partition's deleted files, JSON names
# each file's partition, --partition narrows to one, and a restore brings
# every listed file back byte-identical (checked against the manifests of
# tools/make-partition-fixtures).
source "$(dirname "$0")/common.bash"
parts=$KOLVEX_FIXTURES_DIR/partitions

check() {  # image jsonl restored-list [partition]
    /usr/bin/python3 - "$parts/$1.tsv" "$2" "$3" "${4:-}" <<'PY'
import csv, hashlib, json, sys
manifest, jsonl, restored, only = sys.argv[1:]
rows = [r for r in csv.DictReader(open(manifest, encoding="utf-8"), delimiter="\t")
        if not only or r["partition"] == only]
# A named NTFS stream is listed as a file of its own ("name:stream"); the
# manifests name the files only.
records = [r for r in (json.loads(l) for l in open(jsonl, encoding="utf-8")) if ":" not in r["name"]]
written = {}
for line in open(restored, encoding="utf-8"):
    index, size, path = line.rstrip("\n").split("\t")
    written[int(index)] = path
assert len(records) == len(rows), (manifest, only, len(records), len(rows))
for row in rows:
    folder, name = row["path"].rsplit("\\", 1)
    folder = folder.replace("\\", "/") or "/"
    # A deleted 8.3 entry without a long name lost its first character.
    hits = [r for r in records if r["partition"] == int(row["partition"]) and r["source_path"] == folder
            and r["name"][1:] == name[1:] and r["size"] == int(row["size"])]
    assert len(hits) == 1, (row, records)
    data = open(written[hits[0]["engine_index"]], "rb").read()
    assert hashlib.md5(data).hexdigest() == row["md5"], row
PY
}

for image in mbr-two-fat mbr-logical gpt-fat-ntfs; do
    "$cli" scan "$parts/$image.img" --types any --json >"$work/$image.jsonl" 2>"$work/$image.err" \
        || fail "$image: scan exited $? ($(cat "$work/$image.err"))"
    "$cli" restore "$parts/$image.img" --types any --flat --to "$work/$image" >"$work/$image.restored" 2>>"$work/$image.err" \
        || fail "$image: restore exited $? ($(cat "$work/$image.err"))"
    check "$image" "$work/$image.jsonl" "$work/$image.restored" || fail "$image: listing or bytes differ"
done

# One partition of the disk, by number; the text listing keeps the
# partition in the folder column.
"$cli" scan "$parts/mbr-logical.img" --partition 5 --types any --json >"$work/p5.jsonl"
"$cli" restore "$parts/mbr-logical.img" --partition 5 --types any --flat --to "$work/p5" >"$work/p5.restored"
check mbr-logical "$work/p5.jsonl" "$work/p5.restored" 5 || fail "--partition 5"
"$cli" scan "$parts/gpt-fat-ntfs.img" --types any --lang en | grep -q $'\t/p2/old/inner$' || fail "text listing without /p2"

# The extended container and a missing number are no sources; neither is a bad number.
status=0; "$cli" scan "$parts/mbr-logical.img" --partition 2 2>"$work/err" || status=$?
((status == 3)) || fail "--partition 2 (extended) exited $status"
status=0; "$cli" scan "$parts/mbr-logical.img" --partition x 2>"$work/err" || status=$?
((status == 2)) || fail "--partition x exited $status"
# The full scan of a whole disk weighs each partition's live files as the
# scan of that partition alone does; with --include-live the scan's
# selection is what the restore restores.
count() { "$cli" --lang en scan "$@" --full --types any --json 2>/dev/null | wc -l; }
on_card() { "$cli" --lang en scan "$@" --full --types any --include-live --json 2>/dev/null | grep -c '"on_card":true' || true; }
for image in mbr-two-fat gpt-fat-ntfs; do
    disk=$parts/$image.img
    whole=$(count "$disk"); live=$(on_card "$disk")
    each=0; each_live=0
    for p in 1 2; do
        each=$((each + $(count "$disk/p$p"))); each_live=$((each_live + $(on_card "$disk/p$p")))
    done
    ((whole == each && whole > 0)) || fail "$image: the whole disk lists $whole deleted files, its partitions $each"
    ((live == each_live && live > 0)) || fail "$image: $live files marked on the card, the partitions alone $each_live"
    said=$("$cli" --lang en scan "$disk" --full --types any --include-live 2>&1 >/dev/null | grep 'Files found')
    restored=$("$cli" --lang en restore "$disk" --full --types any --include-live --flat --to "$work/live-$image" 2>/dev/null | wc -l)
    [[ $said == "Files found: $((whole + live)), selected: $restored" ]] || fail "$image: scan said '$said', restore restored $restored"
done

# A number that is not there names the ones that are.
status=0; "$cli" --lang en scan "$parts/mbr-logical.img" --partition 9 2>"$work/err" || status=$?
((status == 3)) || fail "--partition 9 exited $status"
grep -q "there is no partition 9; the partitions of this disk are 1, 5" "$work/err" || fail "--partition 9: $(cat "$work/err")"
echo ok
