#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the full scan found a file: on a volume without a FAT (here a bare
# image) the JSON gives the 512-byte sector from the image's start, on a FAT
# volume its cluster; the other field is null.
source "$(dirname "$0")/common.bash"
export MTOOLS_SKIP_CHECK=1
convert -size 64x64 gradient:red-blue "$work/photo.jpg"
head -c 1048576 /dev/zero >"$work/bare.img"
dd if="$work/photo.jpg" of="$work/bare.img" bs=512 seek=37 conv=notrunc 2>/dev/null
mkfs.fat -C "$work/fat.img" 1024 >/dev/null
mcopy -i "$work/fat.img" "$work/photo.jpg" ::PHOTO.JPG
for case in "bare.img|null|37" "fat.img|2|null"; do
    IFS='|' read -r image cluster sector <<<"$case"
    line=$("$cli" scan "$work/$image" --full --types jpeg --include-live --json 2>/dev/null)
    [[ "$line" == *"\"cluster\":$cluster,\"sector\":$sector"* ]] || fail "$image: $line"
done
