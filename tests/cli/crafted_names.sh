#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Names read from a crafted card: control characters (ESC, BEL, newline,
# tab, CR, DEL, C1) in a deleted file's long name are printed escaped in the
# text listing, so they can neither recolour the terminal nor forge rows;
# JSON carries the name as it is; the restored file gets a safe name.
source "$(dirname "$0")/common.bash"
export MTOOLS_SKIP_CHECK=1
img=$work/crafted.img
mkfs.fat -C -n CRAFTED "$img" 2048 >/dev/null
printf 'crafted\n' >"$work/xxevilxx namexxyy.txt"
mcopy -i "$img" "$work/xxevilxx namexxyy.txt" "::xxevilxx namexxyy.txt"
mdel -i "$img" "::xxevilxx namexxyy.txt"
# The long name's characters are not covered by the short name's checksum.
/usr/bin/python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
slots = [o for o in range(1, 11, 2)] + [o for o in range(14, 26, 2)] + [o for o in range(28, 32, 2)]
# The long-name entries in front of the short entry, last part first.
entries = [e for e in range(0, len(data), 32) if data[e + 11] == 0x0F and data[e] in (0xE5, 0x41, 0x42, 0x01, 0x02)]
assert len(entries) == 2, entries
chars = [(e + o) for e in reversed(entries) for o in slots]
name = "".join(chr(data[c] | data[c + 1] << 8) for c in chars)
assert name.startswith("xxevilxx namexxyy.txt"), name
crafted = "\x1b[31m\x07\n\t \r\x7f\u0085\u009bX\\nZ"
for c, ch in zip(chars, crafted):
    data[c:c + 2] = ord(ch).to_bytes(2, "little")
open(path, "wb").write(data)
PY
want=$'\x1b[31m\x07\n\t \r\x7f\u0085\u009bX\\nZ.txt'

"$cli" --lang en scan "$img" --types any >"$work/list" 2>"$work/err" || fail "scan: $(cat "$work/err")"
(($(wc -l <"$work/list") == 2)) || fail "a name forged a row: $(cat -A "$work/list")"
# Nothing but tabs and line ends below U+0020, no DEL, no C1 (UTF-8 C2 80..C2 9F).
LC_ALL=C grep -qP '[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]' "$work/list" && fail "raw control characters: $(cat -A "$work/list")"
grep -qF '\x1b[31m\x07\n\t \r\x7f\u0085\u009bX\\nZ.txt' "$work/list" || fail "not escaped as expected: $(cat -A "$work/list")"

"$cli" scan "$img" --types any --json >"$work/json" 2>/dev/null
/usr/bin/python3 -c '
import json, sys
obj = json.loads(open(sys.argv[1]).read())
assert obj["name"] == sys.argv[2], (obj["name"], sys.argv[2])' "$work/json" "$want"

# The restored file's name carries no control character either.
"$cli" restore "$img" --types any --flat --to "$work/out" >/dev/null 2>"$work/err" || fail "restore: $(cat "$work/err")"
(($(find "$work/out" -type f | wc -l) == 1)) || fail "restore: $(ls -la "$work/out")"
LC_ALL=C find "$work/out" -type f -name "*[[:cntrl:]]*" | grep -q . && fail "a control character reached a file name"
exit 0
