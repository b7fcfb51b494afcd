#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Windows Media, FLV, AMR and the formats named by their content (WebM,
# OpenDocument, EPUB, SVG, transport streams), made by the real tools and
# laid between random bytes: the full scan restores each one exactly, under
# the extension its content names, in the group a user picks it by.
source "$(dirname "$0")/common.bash"
samples=${KOLVEX_FIXTURES_DIR}/formats
flock "${KOLVEX_FIXTURES_DIR}/.formats.lock" "$here/../../tools/make-format-samples" "$samples" >/dev/null 2>&1 \
    || { echo "SKIP: the sample tools are missing"; exit 77; }

# sample, extension, group
cases="tone.wma wma multimedia
clip.wmv wmv multimedia
streamed.wmv wmv multimedia
clip.flv flv multimedia
voice.amr amr multimedia
wide.amr amr multimedia
clip.webm webm multimedia
transport.ts ts multimedia
letter.odt odt documents
budget.ods ods documents
talk.odp odp documents
book.epub epub documents
drawing.svg svg images"

/usr/bin/python3 - "$samples" "$work/raw.img" $(cut -d' ' -f1 <<<"$cases") <<'PY'
import random, sys
src, image, names = sys.argv[1], sys.argv[2], sys.argv[3:]
r = random.Random(11)
out = bytearray(r.randbytes(4096))
for name in names:
    out += open(f"{src}/{name}", "rb").read()
    out += r.randbytes((4096 - len(out) % 4096) % 4096 + 4096)
open(image, "wb").write(out)
PY

"$cli" restore "$work/raw.img" --to "$work/out" --full --types any --flat --yes >/dev/null 2>&1 \
    || fail "restore failed"
restored=$(find "$work/out" -type f -exec md5sum {} + | sed 's|  .*\.| |' | sort)
while read -r name ext group; do
    sum=$(md5sum <"$samples/$name" | cut -d' ' -f1)
    grep -qx "$sum $ext" <<<"$restored" || fail "$name not restored exactly as .$ext"
    "$cli" scan "$work/raw.img" --full --types "$group" --json 2>/dev/null | grep -q "\"ext\":\"$ext\"" \
        || fail "$name not in --types $group"
done <<<"$cases"
(( $(wc -l <<<"$restored") == $(wc -l <<<"$cases") )) || fail "pieces of other files: $restored"
