#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A restore target on the scanned volume: an NTFS volume made with mkntfs,
# attached to a loop device and mounted with ntfs-3g, with deleted files on
# it. Whether the source is named by its loop device or its image file, the
# restore is refused before anything is written (with --no, with no answer at
# all, and with an empty answer on a terminal), the exit status says so, and
# the image and its list of deleted files stay as they were. --yes writes
# there; a target beside the image is no question at all. Needs root.
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]] || ! command -v mkntfs >/dev/null || ! command -v ntfs-3g >/dev/null; then
    echo "SKIP: needs root, mkntfs and ntfs-3g"; exit 0
fi
img=$work/card.img
truncate -s 16M "$img"
mkntfs -F -Q -q -L CARD "$img" >/dev/null 2>&1 || { echo "SKIP: mkntfs failed"; exit 0; }
loop=$(losetup --find --show "$img" 2>/dev/null) || { echo "SKIP: no loop device"; exit 0; }
mnt=$work/mnt
mkdir -p "$mnt"
# ntfs-3g may still hold the device for a moment after umount returns.
detach() {
    local i
    for i in 1 2 3 4 5 6 7 8 9 10; do losetup -d "$1" 2>/dev/null && return 0; sleep 0.3; done
    return 0
}
cleanup() { umount "$mnt" 2>/dev/null || true; detach "$loop"; rm -rf "$work"; }
trap cleanup EXIT
ntfs-3g -o noatime "$loop" "$mnt" 2>/dev/null || { echo "SKIP: ntfs-3g cannot mount"; exit 0; }

mkdir -p "$mnt/Фото" "$mnt/keep"
for n in 1 2 3; do convert -size $((n * 160))x120 -seed "$n" plasma:fractal -quality 90 "jpeg:$mnt/Фото/IMG_000$n.JPG"; done
head -c 5000 /dev/urandom >"$mnt/notes.txt"
echo kept >"$mnt/keep/live.txt"
sync
rm "$mnt/Фото/IMG_0001.JPG" "$mnt/Фото/IMG_0002.JPG" "$mnt/notes.txt"
sync

state() {  # the image's hash and the deleted files' paths as the scan lists them
    sync
    md5sum <"$img"
    "$cli" scan "$loop" --types any --json 2>/dev/null \
        | /usr/bin/python3 -c 'import json,sys; print(sorted(o["source_path"] + "/" + o["name"] for o in map(json.loads, sys.stdin)))'
}
before=$(state)
[[ "$before" == *"IMG_0001.JPG"*"IMG_0002.JPG"* && "$before" == *"notes.txt"* ]] || fail "deleted files not listed: $before"

# source, target, how the question is answered.
cases=(
    "$loop|$mnt/restored|--no"
    "$loop|$mnt/restored|"
    "$img|$mnt/keep/new/deeper|--no"
    "$img|$mnt|"
    "$loop|$mnt/restored|terminal"
)
for case in "${cases[@]}"; do
    IFS='|' read -r source target answer <<<"$case"
    set +e
    if [[ "$answer" == terminal ]]; then
        # An empty reply on a terminal takes the default, which is no.
        printf '\n' | script -qec "$(printf '%q ' "$cli" --lang en restore "$source" --types any --to "$target")" \
            /dev/null >"$work/err" 2>&1
    else
        "$cli" --lang en restore "$source" --types any --to "$target" $answer </dev/null >"$work/out" 2>"$work/err"
    fi
    status=$?
    set -e
    ((status != 0)) || fail "$case: a refused restore exited 0"
    grep -q "lies on the volume being scanned" "$work/err" || fail "$case: no warning: $(cat "$work/err")"
    grep -q "nothing was written" "$work/err" || fail "$case: the refusal does not say so: $(cat "$work/err")"
    [[ ! -e "$mnt/restored" && ! -e "$mnt/keep/new" ]] || fail "$case: a folder was created on the source"
    [[ -z "$(find "$mnt" -name 'Vormand - *')" ]] || fail "$case: a dated folder was created on the source"
    [[ "$(state)" == "$before" ]] || fail "$case: the image or its deleted files changed"
done
grep -q '\[y/N\]' "$work/err" || fail "the terminal prompt does not default to no: $(cat "$work/err")"

# A target beside the image (on the file system holding it) is fine.
"$cli" restore "$img" --types any --to "$work/beside" --no >"$work/out" 2>"$work/err" \
    || fail "a target beside the image was refused: $(cat "$work/err")"
[[ $(wc -l <"$work/out") -ge 3 ]] || fail "beside the image: $(cat "$work/out")"

# --yes writes onto the source when the user insists (what comes back is
# another matter: the new files take the deleted ones' places).
set +e
"$cli" --lang en restore "$loop" --types any --to "$mnt/restored" --yes >"$work/out" 2>"$work/err"
status=$?
set -e
((status == 0 || status == 4)) || fail "--yes: exit $status: $(cat "$work/err")"
[[ -d "$mnt/restored/Vormand - $today" ]] || fail "--yes wrote nothing: $(cat "$work/err")"

