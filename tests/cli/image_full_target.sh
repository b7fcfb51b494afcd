#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# image on a bad day: a target that fills up keeps an image with its whole
# map, and the same command finishes it once there is room; sources that are
# no disk (a FIFO, a folder, a character device) are refused at once.
source "$(dirname "$0")/common.bash"

# Refused without opening: a FIFO's open would wait for a writer for ever.
mkfifo "$work/fifo"
mkdir "$work/folder"
for source in "$work/fifo" "$work/folder" /dev/zero; do
    status=0
    timeout 10 "$cli" --lang en image "$source" "$work/never.img" 2> "$work/refused.err" || status=$?
    [[ $status == 3 ]] || fail "image $source: exit $status, wanted 3: $(cat "$work/refused.err")"
    grep -q "not a block device or a disk image file" "$work/refused.err" || fail "image $source: $(cat "$work/refused.err")"
    [[ ! -e $work/never.img && ! -e $work/never.img.map ]] || fail "image $source left files behind"
done

if [[ $(id -u) -ne 0 ]]; then echo "SKIP: needs root to mount a small tmpfs"; exit 77; fi
small=$work/small
mkdir -p "$small"
mount -t tmpfs -o size=4m tmpfs "$small" 2> /dev/null || { echo "SKIP: cannot mount tmpfs"; exit 77; }
trap 'umount "$small"; rm -rf "$work"' EXIT

# A source larger than the target, of bytes no zeros could stand in for.
head -c $((6 << 20)) /dev/urandom > "$work/card.img"
image=$small/card.img
status=0
"$cli" --lang en image "$work/card.img" "$image" 2> "$work/full.err" || status=$?
[[ $status == 5 ]] || fail "a full target: exit $status, wanted 5: $(cat "$work/full.err")"
grep -q "No space left on device" "$work/full.err" || fail "the full target's message names no error: $(cat "$work/full.err")"
[[ -s $image.map && ! -e $image.map.new ]] || fail "no whole map beside the image: $(ls -l "$small")"
# What the map calls read is the source's bytes.
awk '!/^#/ && NF >= 3 && n++ > 0 && $3 == "+" { print $1, $2 }' "$image.map" > "$work/finished"
[[ -s $work/finished ]] || fail "the map lists nothing read: $(cat "$image.map")"
while read -r pos size; do
    cmp -s <(tail -c +$((pos + 1)) "$image" | head -c $((size))) <(tail -c +$((pos + 1)) "$work/card.img" | head -c $((size))) ||
        fail "the map claims bytes at $pos the image does not hold"
done < "$work/finished"

# Room again: the same command goes on and gives the source back.
mount -o remount,size=16m "$small"
status=0
"$cli" --lang en image "$work/card.img" "$image" 2> "$work/resumed.err" || status=$?
[[ $status == 0 ]] || fail "the resumed image: exit $status: $(cat "$work/resumed.err")"
grep -q "resuming" "$work/resumed.err" || fail "the second run did not say it resumes: $(cat "$work/resumed.err")"
cmp "$image" "$work/card.img" || fail "the resumed image differs from the source"
echo "PASS"
