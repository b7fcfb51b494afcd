#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files the full scan finds without a name are named by the title they
# carry: songs "Artist - Title" (ID3v2, else ID3v1), PDFs and Office
# documents by their document title. The text comes from the volume, so
# separators, controls and bidi marks never reach the name; equal titles
# are numbered; --names plain keeps "Unnamed".
source "$(dirname "$0")/common.bash"
export MTOOLS_SKIP_CHECK=1
py=/usr/bin/python3

tone() { ffmpeg -loglevel error -f lavfi -i "sine=frequency=$1:duration=2" -ac 1 -b:a 64k "${@:2}"; }
tone 440 -id3v2_version 3 -metadata title="Blue Train" -metadata artist="John Coltrane" "$work/a.mp3"
tone 550 -id3v2_version 4 -metadata title="Blue Train" -metadata artist="John Coltrane" "$work/b.mp3"
tone 660 -id3v2_version 3 -metadata title=$'../../etc/\u202Epasswd\x07' -metadata artist='AC/DC' "$work/c.mp3"
tone 770 -id3v2_version 0 "$work/d.mp3"
# Only the old tag at the end: 128 bytes of fixed fields, Latin-1.
"$py" - "$work/d.mp3" <<'PY'
import sys
f = lambda text, n: text.encode('latin-1').ljust(n, b'\0')
open(sys.argv[1], 'ab').write(b'TAG' + f('Old Tag', 30) + f('Someone', 30) + f('', 30) + b'2001' + f('', 30) + b'\xff')
PY

# A PDF with its title in the information dictionary, written by Ghostscript.
cat >"$work/t.ps" <<'PS'
[ /Title (Annual Report \(2024\)) /Author (Finance) /DOCINFO pdfmark
/Helvetica findfont 24 scalefont setfont 72 700 moveto (Report) show showpage
PS
ps2pdf "$work/t.ps" "$work/report.pdf"

# A word-processing package with its core properties, deflated.
"$py" - "$work/letter.docx" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships/>')
    z.writestr('word/document.xml', '<?xml version="1.0"?><w:document>' + 'text ' * 2000 + '</w:document>')
    z.writestr('docProps/core.xml', '<?xml version="1.0"?><cp:coreProperties xmlns:dc="http://purl.org/dc/elements/1.1/">'
               '<dc:title>Letter to Tom &amp; Ann</dc:title><dc:creator>Ann</dc:creator></cp:coreProperties>')
PY

img=$work/card.img
truncate -s 32M "$img"
mkfs.fat -F 16 -s 8 -i 27000028 "$img" >/dev/null
for f in a.mp3 b.mp3 c.mp3 d.mp3 report.pdf letter.docx; do mcopy -i "$img" "$work/$f" "::$f"; done
for f in a.mp3 b.mp3 c.mp3 d.mp3 report.pdf letter.docx; do mdel -i "$img" "::$f"; done

"$cli" scan "$img" --full --types any --lang en >"$work/full" 2>/dev/null
for name in 'John Coltrane - Blue Train.mp3' 'John Coltrane - Blue Train (2).mp3' 'Someone - Old Tag.mp3' \
    'Annual Report (2024).pdf' 'Letter to Tom & Ann.docx'; do
    grep -qF "$name" "$work/full" || fail "missing $name: $(cat "$work/full")"
done
# The hostile tag: one component, no bidi override, no bell.
line=$(grep -F 'passwd' "$work/full") || fail "hostile title: $(cat "$work/full")"
[[ $line == *$'\u202E'* || $line == *$'\x07'* || $line == */* ]] && fail "separator, control or bidi kept: $line"
grep -qF $'\tAC DC - ' <<<"$line" || fail "hostile artist: $line"

"$cli" scan "$img" --full --types any --names plain --lang en >"$work/plain" 2>/dev/null
grep -q 'Coltrane\|Annual\|Letter' "$work/plain" && fail "--names plain: $(cat "$work/plain")"

# Restored under the listed name, bytes unchanged.
mkdir "$work/out"
"$cli" restore "$img" --full --types any --to "$work/out" --flat --lang en >/dev/null 2>&1 || fail "restore"
cmp "$work/out/Annual Report (2024).pdf" "$work/report.pdf" || fail "restored PDF: $(ls "$work/out")"
echo ok
