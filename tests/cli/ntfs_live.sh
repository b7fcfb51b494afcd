#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The full scan of an NTFS volume leaves out the files still on it (their
# clusters are in use in $Bitmap) and counts them; --include-live lists
# them as "on the card". The volume is made with mkntfs and written through
# an ntfs-3g mount. Needs root (FUSE).
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]] || ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
    echo "SKIP: needs root, mkntfs and ntfs-3g"; exit 0
fi
img=$work/ntfs.img
mnt=$work/mnt
mkdir -p "$mnt"
trap 'umount "$mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
truncate -s 16M "$img"
mkntfs -F -Q -q -c 4096 -L CARD "$img" >/dev/null 2>&1 || fail "mkntfs"
ntfs-3g "$img" "$mnt" 2>/dev/null || { echo "SKIP: ntfs-3g cannot mount"; exit 0; }
for n in 1 2 3; do
    convert -seed "$n" -size 400x300 plasma:fractal -quality 90 "$work/p$n.jpg"
    cp "$work/p$n.jpg" "$mnt/IMG_000$n.JPG"
done
sync
rm "$mnt/IMG_0002.JPG"
sync
umount "$mnt"

"$cli" scan "$img" --full --types jpeg --lang en >"$work/full" 2>"$work/err"
[[ $(grep -c '\.jpg' "$work/full") -eq 1 ]] || fail "live photos listed: $(cat "$work/full")"
grep -q '2 found file(s) still on the card left out: use --include-live' "$work/err" || fail "count: $(cat "$work/err")"
"$cli" scan "$img" --full --types jpeg --include-live --lang en >"$work/all" 2>/dev/null
[[ $(grep -c $'\ton the card$' "$work/all") -eq 2 ]] || fail "on the card: $(cat "$work/all")"
[[ $(grep -c '\.jpg' "$work/all") -eq 3 ]] || fail "all photos: $(cat "$work/all")"

# The one left in is the deleted photo, byte for byte.
mkdir "$work/out"
"$cli" restore "$img" --full --types jpeg --to "$work/out" --flat --lang en >/dev/null 2>&1 || fail "restore"
restored=("$work"/out/*.jpg)
[[ ${#restored[@]} -eq 1 ]] || fail "restored: $(ls "$work/out")"
cmp "${restored[0]}" "$work/p2.jpg" || fail "restored bytes"
echo ok
