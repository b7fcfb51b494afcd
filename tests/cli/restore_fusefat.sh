#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A restore onto a FAT stick mounted through FUSE (fusefat refuses to size a
# file): the files are written plainly and equal those restored onto a
# local folder, byte for byte.
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]] || ! command -v fusefat > /dev/null || [[ ! -e /dev/fuse ]]; then
    echo "SKIP: needs root, /dev/fuse and fusefat"
    exit 77
fi
stick=$work/stick
mkdir -p "$stick"
mkfs.fat -C "$work/stick.img" 32768 > /dev/null
fusefat -o rw+ "$work/stick.img" "$stick" > /dev/null 2>&1 || { echo "SKIP: fusefat does not mount"; exit 77; }
trap 'fusermount -u "$stick" 2> /dev/null || umount "$stick"; rm -rf "$work"' EXIT

sources=("$fixtures/fat32.img --full")
ntfs_zip=${KOLVEX_CORPUS_DIR:-}/volumes/7-undel-ntfs.zip
if [[ -f $ntfs_zip ]]; then
    unzip -q -o "$ntfs_zip" -d "$work/ntfs"
    sources+=("$(find "$work/ntfs" -name '*.dd' | head -1) --fast")
else
    echo "note: the NTFS case needs the corpus (KOLVEX_CORPUS_DIR)"
fi
n=0
for case in "${sources[@]}"; do
    read -r source mode <<< "$case"
    n=$((n + 1))
    # --flat: the names are those of the local restore; only the stick differs.
    "$cli" --lang en restore "$source" "$mode" --types any --flat --to "$work/local$n" > "$work/local.out" 2> "$work/local.err" ||
        true
    status=0
    "$cli" --lang en restore "$source" "$mode" --types any --flat --yes --to "$stick/case$n" > "$work/stick.out" \
        2> "$work/stick.err" || status=$?
    [[ $(wc -l < "$work/stick.out") -gt 0 ]] || fail "$source: nothing restored onto the stick: $(cat "$work/stick.err")"
    grep -q 'set the target' "$work/stick.err" && fail "$source: sizing refused on the stick: $(cat "$work/stick.err")"
    # Every file restored locally is on the stick and equal (names FAT
    # cannot hold differ on both sides alike).
    while IFS=$'\t' read -r _index size path; do
        name=$(basename "$path")
        [[ $name == *:* ]] && continue
        cmp "$path" "$stick/case$n/$name" || fail "$source: $name differs on the stick: $(cat "$work/stick.err")"
    done < "$work/local.out"
done
echo "PASS"
