#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Formats, sizes, sorting and search of the scan command on the FAT32 image.
source "$(dirname "$0")/common.bash"
img=$fixtures/fat32.img
names() { /usr/bin/python3 -c 'import json,sys; print("\n".join(json.loads(l)["name"] for l in sys.stdin))'; }
field() { /usr/bin/python3 -c 'import json,sys; print("\n".join(str(json.loads(l)[sys.argv[1]]) for l in sys.stdin))' "$1"; }

all=$("$cli" scan "$img" --json 2>/dev/null | wc -l)
txt=$("$cli" scan "$img" --types txt --json 2>/dev/null | field ext | sort -u)
[[ "$txt" == "txt" || "$txt" == "TXT" ]] || fail "--types txt gave: $txt"
images=$("$cli" scan "$img" --types images --json 2>/dev/null | field ext | sort -u | tr 'a-z' 'A-Z' | sort -u)
[[ "$images" == "JPG" ]] || fail "--types images gave: $images"
documents=$("$cli" scan "$img" --types documents --json 2>/dev/null | wc -l)
photos=$("$cli" scan "$img" --types jpeg --json 2>/dev/null | wc -l)
((photos + documents == all)) || fail "jpeg $photos + documents $documents != all $all"

# Size: FROM-TO in kilobytes; TO 0 means no upper bound.
small=$("$cli" scan "$img" --size 0-4k --json 2>/dev/null | field size)
for s in $small; do ((s <= 4096)) || fail "--size 0-4k admitted $s"; done
big=$("$cli" scan "$img" --size 10-0k --json 2>/dev/null | field size)
for s in $big; do ((s >= 10240)) || fail "--size 10-0k admitted $s"; done
(( $(echo "$small" | wc -w) + $(echo "$big" | wc -w) == all )) || fail "size split does not add up"
[[ -z "$("$cli" scan "$img" --size large --json 2>/dev/null)" ]] || fail "large files on a card of small ones"

# Sorting: by size ascending and descending, by name.
sizes=$("$cli" scan "$img" --sort size --json 2>/dev/null | field size)
[[ "$sizes" == "$(echo "$sizes" | sort -n)" ]] || fail "--sort size: $sizes"
desc=$("$cli" scan "$img" --sort size --desc --json 2>/dev/null | field size)
[[ "$desc" == "$(echo "$sizes" | sort -rn)" ]] || fail "--sort size --desc: $desc"
# Without --sort, files with a preview picture come first.
first_exif=$(first_line "$cli" scan "$img" --json | /usr/bin/python3 -c 'import json,sys; print("exif" in json.loads(sys.stdin.read()))')
[[ "$first_exif" == True ]] || fail "preview order"

# Search: case-insensitive, in Cyrillic too; nothing found says so.
hits=$("$cli" scan "$img" --search ЗАКАТ --json 2>/dev/null | names)
[[ "$hits" == "Закат.jpg" ]] || fail "--search ЗАКАТ: $hits"
[[ "$("$cli" --lang en scan "$img" --search ЗАКАТ 2>&1 >/dev/null)" == *"Files found: 1, selected: 1"* ]] \
    || fail "the counts do not follow --search"
msg=$("$cli" --lang en scan "$img" --search nothing-like-this 2>&1 >/dev/null)
[[ "$msg" == *"Nothing found"* ]] || fail "empty search said: $msg"

# The table of the text output: header from the string table, then rows.
[[ "$(first_line "$cli" --lang ru scan "$img")" == $'#\tИмя файла\tРазмер\tФормат\tПапка' ]] || fail "table header"
[[ "$("$cli" --lang en scan "$img" 2>&1 >/dev/null)" == *"Files found: $all, selected: $all"* ]] || fail "found counts"

# Files left out by the choice of types are counted, with the way to see them.
any=$("$cli" scan "$img" --types any --json 2>/dev/null | wc -l)
msg=$("$cli" --lang en scan "$img" --types jpeg 2>&1 >/dev/null)
[[ "$msg" == *"$((any - photos)) deleted file(s) of other types hidden: use --types any"* ]] || fail "hidden count: $msg"
msg=$("$cli" --lang en scan "$img" --types mp3 --no 2>&1 >/dev/null)
[[ "$msg" == *"$any deleted file(s) of other types hidden: use --types any"* ]] || fail "nothing admitted: $msg"
msg=$("$cli" --lang ru scan "$img" --types mp3 --no 2>&1 >/dev/null)
[[ "$msg" == *"скрыто удалённых файлов других форматов: $any"* ]] || fail "hidden count in Russian: $msg"

# The README's own range, with a unit on both bounds and on one.
for range in 1m-50m 10k-20k 10-20k; do
    sizes=$("$cli" scan "$img" --types any --size "$range" --json 2>/dev/null | field size) || fail "--size $range refused"
    lo=${range%%-*}; lo=${lo%[km]}; unit=${range: -1}; [[ $unit == m ]] && mul=1048576 || mul=1024
    for s in $sizes; do ((s >= lo * mul)) || fail "--size $range admitted $s"; done
done
