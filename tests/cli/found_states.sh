#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the listing says of the bytes and what it leaves out: a photo that
# does not decode is "damaged", one read from pieces "joined from pieces";
# the full scan leaves files still on the card out unless --include-live and
# counts them; photos are named by their EXIF unless --names plain; the
# search ignores a deleted short name's lost first letter.
source "$(dirname "$0")/common.bash"
export MTOOLS_SKIP_CHECK=1
frag=$KOLVEX_FIXTURES_DIR/fragments/interleaved16.img
[[ -f $frag ]] || fail "run tools/make-fragment-fixtures"

out=$("$cli" scan "$frag" --fast --types any --lang en 2>/dev/null)
grep -q $'IDDLE.JPG\t.*\tdamaged$' <<<"$out" || fail "damaged photo: $out"
grep -q $'HOTO.JPG\t.*\tjoined from pieces$' <<<"$out" || fail "joined photo: $out"
json=$("$cli" scan "$frag" --fast --types any --json 2>/dev/null)
grep -q '"state":3,.*"damaged":true' <<<"$json" || fail "damaged in JSON: $json"

# A card with two live photos and a deleted one, EXIF written by exiftool.
img=$work/card.img
truncate -s 16M "$img"
mkfs.fat -F 16 -s 4 -i 27000027 "$img" >/dev/null
for n in 1 2 3; do
    convert -seed "$n" -size 160x120 plasma:fractal -quality 90 "$work/p$n.jpg"
    exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 80D" "-DateTimeOriginal=2024:07:10 10:17:2$n" "$work/p$n.jpg"
    mcopy -i "$img" "$work/p$n.jpg" "::IMG_000$n.JPG"
done
mdel -i "$img" ::IMG_0002.JPG

"$cli" scan "$img" --full --types jpeg --lang en >"$work/full" 2>"$work/err"
[[ $(grep -c '\.jpg' "$work/full") -eq 1 ]] || fail "live photos listed: $(cat "$work/full")"
grep -q '2024-07-10 10-17-22 Canon EOS 80D.jpg' "$work/full" || fail "content name: $(cat "$work/full")"
grep -q '2 found file(s) still on the card left out: use --include-live' "$work/err" || fail "count: $(cat "$work/err")"
"$cli" scan "$img" --full --types jpeg --include-live --names plain --lang en >"$work/all" 2>/dev/null
[[ $(grep -c $'\ton the card$' "$work/all") -eq 2 ]] || fail "on the card: $(cat "$work/all")"
grep -q 'Unnamed0001.jpg' "$work/all" || fail "--names plain: $(cat "$work/all")"

out=$("$cli" scan "$img" --fast --search IMG_ --lang en 2>/dev/null)
grep -q 'MG_0002.JPG' <<<"$out" || fail "--search IMG_: $out"
echo ok
