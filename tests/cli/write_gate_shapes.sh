#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --to on the volume being scanned, for every shape a card can be seen
# through: a FAT image mounted with fusefat (whose mount names no file, so it
# may be the source: asked about), NTFS mounted with ntfs-3g on the image and
# on a loop device, exFAT with exfat-fuse on a loop device, and partition 1
# of a whole-disk image attached with an offset and mounted with ntfs-3g,
# named DISK/p1 and with --partition 1. With --no nothing is created, and the
# image and the list of its deleted files stay as they were; with --yes the
# restore runs. Needs root.
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]]; then echo "SKIP: needs root"; exit 0; fi
for tool in fusefat mkfs.fat mcopy mkntfs ntfs-3g mkfs.exfat mount.exfat-fuse losetup; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 0; }
done
export MTOOLS_SKIP_CHECK=1

mounts=()
loops=()
cleanup() {
    local m l i
    for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
    # A FUSE driver may hold the loop device for a moment after umount.
    for l in "${loops[@]}"; do
        for i in 1 2 3 4 5 6 7 8 9 10; do losetup -d "$l" 2>/dev/null && break; sleep 0.3; done
    done
    rm -rf "$work"
}
trap cleanup EXIT

attach() {  # variable image [losetup options...]: the loop device goes into the variable
    local loop
    loop=$(losetup --find --show "${@:3}" "$2") || { echo "SKIP: no loop device"; exit 0; }
    # Recorded here, not in a command substitution's subshell, so cleanup sees it.
    loops+=("$loop")
    printf -v "$1" '%s' "$loop"
}
mounted() { mounts+=("$1"); }

# Deleted files made through a mount: three written, two deleted.
fill_and_delete() {
    local mnt=$1 n
    mkdir -p "$mnt/DCIM"
    for n in 1 2 3; do head -c $((n * 30000)) /dev/urandom >"$mnt/DCIM/IMG_000$n.JPG"; done
    sync
    rm "$mnt/DCIM/IMG_0001.JPG" "$mnt/DCIM/IMG_0002.JPG"
    sync
}

# fusefat: the files are put on and deleted with mtools, then mounted.
fat=$work/fat.img
truncate -s 8M "$fat"
mkfs.fat -n CARD "$fat" >/dev/null
mmd -i "$fat" ::DCIM
for n in 1 2 3; do head -c $((n * 30000)) /dev/urandom >"$work/IMG_000$n.JPG"; mcopy -i "$fat" "$work/IMG_000$n.JPG" ::DCIM/; done
mdel -i "$fat" ::DCIM/IMG_0001.JPG ::DCIM/IMG_0002.JPG
mkdir -p "$work/fat"
fusefat -o rw+,noatime "$fat" "$work/fat" >/dev/null 2>&1 || { echo "SKIP: fusefat cannot mount"; exit 0; }
mounted "$work/fat"

# ntfs-3g on the image itself.
ntfs=$work/ntfs.img
truncate -s 16M "$ntfs"
mkntfs -F -Q -q "$ntfs" >/dev/null 2>&1
mkdir -p "$work/ntfs"
ntfs-3g -o noatime "$ntfs" "$work/ntfs" 2>/dev/null || { echo "SKIP: ntfs-3g cannot mount"; exit 0; }
mounted "$work/ntfs"
fill_and_delete "$work/ntfs"

# ntfs-3g on a loop device of the image.
ntfsloop=$work/ntfsloop.img
truncate -s 16M "$ntfsloop"
mkntfs -F -Q -q "$ntfsloop" >/dev/null 2>&1
attach loop1 "$ntfsloop"
mkdir -p "$work/ntfsloop"
ntfs-3g -o noatime "$loop1" "$work/ntfsloop"
mounted "$work/ntfsloop"
fill_and_delete "$work/ntfsloop"

# exfat-fuse on a loop device.
exfat=$work/exfat.img
truncate -s 16M "$exfat"
mkfs.exfat "$exfat" >/dev/null
attach loop2 "$exfat"
mkdir -p "$work/exfat"
mount.exfat-fuse -o noatime "$loop2" "$work/exfat" >/dev/null 2>&1 || { echo "SKIP: exfat-fuse cannot mount"; exit 0; }
mounted "$work/exfat"
fill_and_delete "$work/exfat"

# A whole-disk image: partition 1 (NTFS) at 1 MiB, 8 MiB long, attached
# with an offset, and an empty partition 2 after it.
disk=$work/disk.img
truncate -s 20M "$disk"
printf 'label: dos\nstart=2048, size=16384, type=7\nstart=18432, size=16384, type=7\n' | sfdisk -q "$disk" >/dev/null
attach loop3 "$disk" -o 1048576 --sizelimit 8388608
mkntfs -F -Q -q "$loop3" >/dev/null 2>&1
mkdir -p "$work/part"
ntfs-3g -o noatime "$loop3" "$work/part"
mounted "$work/part"
fill_and_delete "$work/part"

state() {  # image, source arguments: the image's hash and the deleted files the scan lists
    sync
    md5sum <"$1"
    "$cli" scan "${@:2}" --types any --json 2>/dev/null \
        | /usr/bin/python3 -c 'import json,sys; print(sorted(o["source_path"] + "/" + o["name"] for o in map(json.loads, sys.stdin)))'
}

# image | mount | source arguments | what the warning says
cases=(
    "$fat|$work/fat|$fat|may lie on the volume being scanned"
    "$ntfs|$work/ntfs|$ntfs|lies on the volume being scanned"
    "$ntfsloop|$work/ntfsloop|$ntfsloop|lies on the volume being scanned"
    "$ntfsloop|$work/ntfsloop|$loop1|lies on the volume being scanned"
    "$exfat|$work/exfat|$exfat|lies on the volume being scanned"
    "$disk|$work/part|$disk/p1|lies on the volume being scanned"
    "$disk|$work/part|$disk --partition 1|lies on the volume being scanned"
)
for case in "${cases[@]}"; do
    IFS='|' read -r image mnt sourceargs warning <<<"$case"
    read -ra source <<<"$sourceargs"
    before=$(state "$image" "${source[@]}")
    set +e
    "$cli" --lang en restore "${source[@]}" --types any --to "$mnt/rescued" --no </dev/null >"$work/out" 2>"$work/err"
    status=$?
    set -e
    ((status != 0)) || fail "$sourceargs: a refused restore exited 0"
    grep -q "$warning" "$work/err" || fail "$sourceargs: no warning: $(cat "$work/err")"
    grep -q "nothing was written" "$work/err" || fail "$sourceargs: the refusal does not say so: $(cat "$work/err")"
    [[ ! -e "$mnt/rescued" ]] || fail "$sourceargs: a folder was created on the source"
    [[ "$(state "$image" "${source[@]}")" == "$before" ]] || fail "$sourceargs: the image or its deleted files changed"
done

# The disk's other partition is not the one mounted: no question at all.
set +e
"$cli" --lang en restore "$disk/p2" --types any --to "$work/part/other" --no </dev/null >"$work/out" 2>"$work/err"
set -e
grep -q "volume being scanned" "$work/err" && fail "partition 2 was taken for partition 1: $(cat "$work/err")"

# --yes: the restore runs there (what comes back is another matter: the new
# files take the deleted ones' places, and fusefat accepts none of the
# restore's files, whatever the source).
for case in "$fat|$work/fat" "$disk/p1|$work/part"; do
    IFS='|' read -r source mnt <<<"$case"
    set +e
    "$cli" --lang en restore "$source" --types any --to "$mnt/rescued" --yes </dev/null >"$work/out" 2>"$work/err"
    status=$?
    set -e
    ((status == 0 || status == 4)) || fail "$source --yes: exit $status: $(cat "$work/err")"
    [[ -d "$mnt/rescued/Vormand - $today" ]] || fail "$source --yes wrote nothing: $(cat "$work/err")"
    grep -q "Restoring into" "$work/err" || fail "$source --yes did not restore: $(cat "$work/err")"
done
