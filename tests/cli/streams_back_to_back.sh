#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Streams written straight after one another on a FAT32 card with 4 KiB
# clusters: transport streams, camcorder streams of 192-byte packets and
# program streams. The full scan finds each one whole from its first
# cluster, not the second of two from wherever a packet next meets a cluster,
# and a program stream that starts right at another's end, its clock
# starting again, is a file of its own.
source "$(dirname "$0")/common.bash"
export MTOOLS_SKIP_CHECK=1
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
bitexact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1)
make() {  # name, source, offset, format options
    ff -f lavfi -i "$2=size=192x144:rate=25:duration=3" -f lavfi -i "sine=frequency=$3:duration=3:sample_rate=48000" \
       -c:v mpeg2video -q:v 4 -c:a mp2 "${bitexact[@]}" -output_ts_offset "$3" "${@:4}" "$work/$1"
}
make A.TS testsrc2 0 -f mpegts
make B.TS testsrc 300 -f mpegts
make C.M2T testsrc2 0 -f mpegts -mpegts_m2ts_mode 1
make D.M2T testsrc 300 -f mpegts -mpegts_m2ts_mode 1
make E.MPG testsrc2 0 -f vob
make F.MPG testsrc 300 -f vob

img=$work/card.img
truncate -s 300M "$img"
mkfs.fat -F 32 -s 8 -S 512 -i 27000031 "$img" >/dev/null
for f in A.TS B.TS C.M2T D.M2T E.MPG F.MPG; do mcopy -i "$img" "$work/$f" "::$f"; done
mdel -i "$img" '::*.*'

status=0
"$cli" restore --full "$img" --types any --to "$work/out" >"$work/restored" 2>"$work/err" || status=$?
[[ $status -eq 0 ]] || fail "restore exited $status ($(cat "$work/err"))"
for f in A.TS B.TS C.M2T D.M2T E.MPG F.MPG; do
    size=$(stat -c %s "$work/$f")
    path=$(awk -F'\t' -v s="$size" '$2 == s { print $3 }' "$work/restored")
    [[ -n $path && $(wc -l <<<"$path") -eq 1 ]] || fail "$f ($size bytes) not found whole: $(cat "$work/restored")"
    cmp -s "$path" "$work/$f" || fail "$f restored with other bytes"
done
[[ $(wc -l <"$work/restored") -eq 6 ]] || fail "pieces found besides the streams: $(cat "$work/restored")"

# Two program streams with no byte between them (on the card, the slack of
# the first one's last cluster lies between).
make G.MPG smptebars 0 -f vob
{ head -c 8192 /dev/urandom; cat "$work/F.MPG" "$work/G.MPG"; head -c 8192 /dev/urandom; } >"$work/joined.img"
"$cli" restore --full "$work/joined.img" --types any --to "$work/joined" >"$work/joined.out" 2>"$work/err" || true
for f in F.MPG G.MPG; do
    size=$(stat -c %s "$work/$f")
    path=$(awk -F'\t' -v s="$size" '$2 == s { print $3 }' "$work/joined.out")
    [[ -n $path ]] && cmp -s "$path" "$work/$f" || fail "$f right after another stream not found whole: $(cat "$work/joined.out")"
done
echo ok
