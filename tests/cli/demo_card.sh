#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo card through the program: a fast scan finds the deleted photos,
# documents and the deleted holiday folder, and the restore brings every one
# of them back byte-identical into "Vormand - <today>".
source "$(dirname "$0")/common.bash"
maker=${KOLVEX_SOURCE_DIR:?}/tools/make-demo-card
[[ -x "$maker" ]] || { echo "SKIP: tools/make-demo-card missing"; exit 0; }
"$maker" "$work/demo" >/dev/null
card=$work/demo/card.img

"$cli" scan "$card" --json >"$work/scan.jsonl" 2>/dev/null
"$cli" restore "$card" --to "$work/out" --keep-paths >"$work/restored.tsv" 2>"$work/restore.err" \
    || fail "restore exited $?: $(cat "$work/restore.err")"
folder="$work/out/Vormand - $today"
[[ -d "$folder" ]] || fail "no folder $folder"

declare -A got=()
while IFS=$'\t' read -r _index _size path; do
    [[ "$path" == "$folder/"* ]] || fail "$path is outside $folder"
    got[$(md5sum <"$path" | cut -d' ' -f1)]=$path
done <"$work/restored.tsv"
missing=0
while IFS=$'\t' read -r path size md5 deleted; do
    [[ "$deleted" == yes ]] || continue
    [[ -n "${got[$md5]:-}" ]] || { echo "missing: $path" >&2; missing=1; }
done < <(tail -n +2 "$work/demo/card.manifest.tsv")
((missing == 0)) || fail "some deleted files did not come back byte-identical"
# The holiday folder's files keep their folder.
grep -q "$folder/Отпуск в Карелии/Кижи.jpg" "$work/restored.tsv" || fail "holiday folder path"
