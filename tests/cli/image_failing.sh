# SPDX-License-Identifier: GPL-3.0-or-later
# image on a failing card: a FUSE file that answers EIO on chosen sectors and
# is slow at its start. Our image and map against GNU ddrescue's on the same
# device, a copy stopped by Ctrl-C and resumed (by us, and by ddrescue from
# our map), and a scan of the image that names the files the map says were
# never read.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.bash"

if [[ -z ${FAILING_FUSE:-} || ! -e /dev/fuse ]] || ! command -v ddrescue > /dev/null || ! command -v fusermount3 > /dev/null; then
    echo "SKIP: needs the failing_fuse helper, /dev/fuse, fusermount3 and ddrescue"
    exit 77
fi

mnt=$work/mnt
mkdir -p "$mnt"
fuse_pid=
cleanup() {
    fusermount3 -u "$mnt" 2> /dev/null || true
    [[ -n $fuse_pid ]] && wait "$fuse_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A FAT card of 8 MiB whose files lie over the bad sectors.
card=$work/card.img
mkfs.fat -C -n FAILING "$card" 8192 > /dev/null
head -c 300000 /dev/urandom > "$work/a.bin"
head -c 900000 /dev/urandom > "$work/b.bin"
mcopy -i "$card" "$work/a.bin" ::A.BIN
mcopy -i "$card" "$work/b.bin" ::B.BIN
mdel -i "$card" ::A.BIN ::B.BIN
# Bad: one sector inside B.BIN, a run of 16, a run of 40; the first 256 KiB are slow (600 ms a read).
bad="1000+1,10240+16,13000+40"
"$FAILING_FUSE" "$card" "$mnt" "$bad" "0+512:600" -f -s &
fuse_pid=$!
for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
mountpoint -q "$mnt" || fail "the failing device did not mount"
device=$mnt/disk.img
dd if="$device" of=/dev/null bs=512 skip=1000 count=1 status=none 2> /dev/null && fail "a bad sector reads"

# The bad ranges of a finished map as "pos size" lines (everything not read).
bad_ranges() { awk '!/^#/ && NF >= 3 && n++ > 0 && $3 != "+" { print $1, $2 }' "$1"; }

status=0
"$cli" image "$device" "$work/ours.img" 2> "$work/ours.err" || status=$?
[[ $status == 4 ]] || { cat "$work/ours.err"; fail "image with bad sectors: exit $status, wanted 4"; }
grep -q "could not be read" "$work/ours.err" || fail "no summary of the unread sectors"
[[ -f $work/ours.img.map ]] || fail "no map beside the image"
[[ $(stat -c %s "$work/ours.img") == $(stat -c %s "$card") ]] || fail "the image has not the card's size"

ddrescue -q "$device" "$work/theirs.img" "$work/theirs.map" || fail "ddrescue failed"
diff <(bad_ranges "$work/ours.img.map") <(bad_ranges "$work/theirs.map") || fail "bad ranges differ from ddrescue's"
# ddrescue stops writing at the last byte it read; the rest is zeros in both.
truncate -s "$(stat -c %s "$card")" "$work/theirs.img"
cmp "$work/ours.img" "$work/theirs.img" || fail "the image differs from ddrescue's"
# The good bytes are the card's; the bad sectors are zeros.
cp "$card" "$work/expected.img"
for r in ${bad//,/ }; do
    dd if=/dev/zero of="$work/expected.img" bs=512 seek="${r%+*}" count="${r#*+}" conv=notrunc status=none
done
cmp "$work/ours.img" "$work/expected.img" || fail "the image is not the card with zeros for the bad sectors"
[[ $(bad_ranges "$work/ours.img.map" | wc -l) == 3 ]] || fail "three bad areas expected"

# Ctrl-C in the slow start leaves a resumable image and map: sent once the
# copy has begun (its first progress line), while the slow read runs.
interrupted() {
    local image=$1 signal=${2:-INT} wanted=${3:-130} status=0
    # Emptied here: the background command truncates it only once it runs.
    rm -f "$work/stop.out"
    "$cli" image "$device" "$image" --json > "$work/stop.out" 2> "$work/stop.err" &
    local pid=$!
    for _ in $(seq 500); do [[ -s $work/stop.out ]] && break; sleep 0.02; done
    kill -"$signal" "$pid"
    wait "$pid" || status=$?
    [[ $status == "$wanted" ]] || { cat "$work/stop.err"; fail "image stopped by SIG$signal: exit $status, wanted $wanted"; }
    grep -q "go on from here" "$work/stop.err" || { cat "$work/stop.err"; fail "no word on resuming"; }
    grep -q '?' <(awk '!/^#/ && n++ > 0 { print $3 }' "$image.map") || fail "an interrupted map has no untried area"
}
# A plain kill and a closed terminal stop it as well, with their own codes.
for stop in TERM:143 HUP:129; do
    interrupted "$work/signal.img" "${stop%:*}" "${stop#*:}"
    rm -f "$work/signal.img" "$work/signal.img.map"
done
interrupted "$work/resumed.img"
status=0
"$cli" image "$device" "$work/resumed.img" 2> "$work/resume.err" || status=$?
[[ $status == 4 ]] || { cat "$work/resume.err"; fail "resumed image: exit $status"; }
grep -q "resuming" "$work/resume.err" || fail "the second run did not say it resumes"
cmp "$work/resumed.img" "$work/ours.img" || fail "a resumed image differs from an uninterrupted one"
diff <(bad_ranges "$work/resumed.img.map") <(bad_ranges "$work/ours.img.map") || fail "a resumed map differs"

# ddrescue finishes what we began, from our map.
interrupted "$work/handover.img"
ddrescue -q "$device" "$work/handover.img" "$work/handover.img.map" || fail "ddrescue did not take our map"
cmp "$work/handover.img" "$work/ours.img" || fail "ddrescue's resumption of our copy differs"
diff <(bad_ranges "$work/handover.img.map") <(bad_ranges "$work/ours.img.map") || fail "ddrescue's map of our copy differs"

# An image without its map is never overwritten.
rm "$work/resumed.img.map"
status=0
"$cli" image "$device" "$work/resumed.img" 2> /dev/null || status=$?
[[ $status == 5 ]] || fail "an image without a map was not refused (exit $status)"

# The scan of the image knows the sector it holds no bytes of: the file over
# it says so, the other does not.
"$cli" scan "$work/ours.img" --types any --json > "$work/scan.json" 2> /dev/null || true
[[ $(grep -c '"size":' "$work/scan.json") == 2 ]] || fail "the scan did not list both files: $(cat "$work/scan.json")"
grep '"size":900000' "$work/scan.json" | grep -q '"unread_sectors":true' || fail "B.BIN is not marked"
grep '"size":300000' "$work/scan.json" | grep -q '"unread_sectors"' && fail "A.BIN is marked"

# Restoring the file over the unread sector is no success: its bytes are
# kept as NAME.part under --keep-partial, removed otherwise, exit 4 both ways.
b_index=$(grep '"size":900000' "$work/scan.json" | sed -n 's/.*"index":\([0-9]*\).*/\1/p')
[[ -n $b_index ]] || fail "no index for B.BIN"
for keep in --keep-partial ""; do
    out=$work/restored$keep
    status=0
    "$cli" --lang en restore "$work/ours.img" --types any --only "$b_index" $keep --flat --to "$out" \
        > "$work/restore.out" 2> "$work/restore.err" || status=$?
    [[ $status == 4 ]] || { cat "$work/restore.err"; fail "restore over unread sectors ($keep): exit $status, wanted 4"; }
    parts=$(find "$out" -type f -name '*.part')
    if [[ -n $keep ]]; then
        [[ $(stat -c %s "$parts" 2> /dev/null) == 900000 ]] || fail "no NAME.part of B.BIN's size kept: $(find "$out")"
        grep -q "incomplete, kept as" "$work/restore.err" || fail "the partial file is not named"
    else
        [[ -z $(find "$out" -type f) ]] || fail "a file over unread sectors was left: $(find "$out" -type f)"
        grep -q "could not be restored (number [0-9]*): read sectors the image holds no copy of" "$work/restore.err" ||
            fail "no reason given: $(cat "$work/restore.err")"
    fi
done

echo "PASS"
