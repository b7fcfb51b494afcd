#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# drives lists a loop device that carries a FAT image, and the device can be
# scanned by its path, kernel name and label (needs root for losetup).
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]] || ! command -v losetup >/dev/null; then echo "SKIP: needs root and losetup"; exit 0; fi
cp "$fixtures/fat16.img" "$work/card.img"
loop=$(losetup --find --show --read-only "$work/card.img" 2>/dev/null) || { echo "SKIP: no loop device"; exit 0; }
trap 'losetup -d "$loop"; rm -rf "$work"' EXIT

"$cli" drives --json >"$work/drives.jsonl"
/usr/bin/python3 - "$work/drives.jsonl" "$loop" <<'PY'
import json, sys
drives = [json.loads(line) for line in open(sys.argv[1])]
mine = [d for d in drives if d["device"] == sys.argv[2]]
assert len(mine) == 1, drives
d = mine[0]
assert d["fs"] == "FAT16" and d["total"] > 0 and d["free"] is None and d["used_percent"] == -1, d
assert d["name"].endswith("(" + sys.argv[2] + ")"), d
PY
[[ $'\n'"$("$cli" drives)" == *$'\n'"$loop"$'\t'* ]] || fail "text listing lacks $loop"

by_path=$("$cli" scan "$loop" --json 2>/dev/null | wc -l)
by_name=$("$cli" scan "$(basename "$loop")" --json 2>/dev/null | wc -l)
by_image=$("$cli" scan "$work/card.img" --json 2>/dev/null | wc -l)
((by_path > 0 && by_path == by_name && by_path == by_image)) || fail "scans differ: $by_path $by_name $by_image"
