#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole disk as a block device (a loop device over a partitioned image):
# scan reads its partition table itself, so it lists the same files as the
# image, --partition narrows the same way, and partition nodes, where the
# kernel makes them, give the same files too (needs root for losetup).
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]] || ! command -v losetup >/dev/null; then echo "SKIP: needs root and losetup"; exit 0; fi
cp "$KOLVEX_FIXTURES_DIR/partitions/mbr-logical.img" "$work/disk.img"
loop=$(losetup --find --show --read-only --partscan "$work/disk.img" 2>/dev/null) || { echo "SKIP: no loop device"; exit 0; }
trap 'losetup -d "$loop"; rm -rf "$work"' EXIT

listing() { "$cli" scan "$@" --types any --json 2>/dev/null | /usr/bin/python3 -c '
import json, sys
print(sorted((o.get("partition"), o["source_path"], o["name"], o["size"]) for o in map(json.loads, sys.stdin)))'; }

image=$(listing "$work/disk.img")
[[ $image == *"(5, "* && $image == *"(1, "* ]] || fail "image listing: $image"
[[ $(listing "$loop") == "$image" ]] || fail "the device lists other files than its image"
[[ $(listing "$loop" --partition 5) == "$(listing "$work/disk.img" --partition 5)" ]] || fail "--partition 5 differs"
[[ $(listing "$loop/p5") == "$(listing "$loop" --partition 5)" ]] || fail "$loop/p5 differs from --partition 5"
# Without partition nodes, drives offers each partition the table names.
if [[ ! -b ${loop}p5 ]]; then
    "$cli" drives --json | /usr/bin/python3 -c '
import json, sys
loop = sys.argv[1]
mine = {d["device"]: d["fs"] for d in map(json.loads, sys.stdin) if d["device"].startswith(loop + "/")}
assert mine == {loop + "/p1": "FAT16", loop + "/p5": "FAT32"}, mine' "$loop" || fail "drives: partitions of $loop"
fi
# Partition nodes: this kernel may not make them (loop max_part 0, no udev).
sleep 0.5
if [[ -b ${loop}p5 ]]; then
    [[ $(listing "${loop}p5") == "$(listing "$loop" --partition 5 | sed 's/(5, /(None, /g')" ]] || fail "${loop}p5 differs"
else
    echo "note: no partition nodes for $loop; the device is read through its table"
fi
echo ok
