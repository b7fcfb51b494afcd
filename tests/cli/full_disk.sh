#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A target disk that fills up: the files that do not fit count as failed
# (exit 4, the message says why), what was written stays (needs root for a
# small tmpfs).
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]]; then echo "SKIP: needs root to mount a small tmpfs"; exit 0; fi
mkdir -p "$work/small"
mount -t tmpfs -o size=64k tmpfs "$work/small" 2>/dev/null || { echo "SKIP: cannot mount tmpfs"; exit 0; }
trap 'umount "$work/small"; rm -rf "$work"' EXIT
set +e
"$cli" --lang en restore "$fixtures/fat32.img" --to "$work/small" >"$work/out" 2>"$work/err"
status=$?
set -e
((status == 4)) || fail "exit $status, wanted 4: $(cat "$work/err")"
grep -q "could not be restored (number [0-9]*): write the target: No space left on device" "$work/err" ||
    fail "the failed files do not say why: $(cat "$work/err")"
# The files that fitted are listed and present.
while IFS=$'\t' read -r _index size path; do
    [[ -f "$path" && $(stat -c %s "$path") == "$size" ]] || fail "$path missing or wrong size"
done <"$work/out"
[[ -s "$work/out" ]] || fail "nothing fitted at all"
# Nothing else is left: no file cut short under its own name, no NAME.part.
(($(find "$work/small" -type f | wc -l) == $(wc -l <"$work/out"))) || fail "files left besides the restored ones: $(find "$work/small" -type f)"

# The same in JSON: the failed lines carry the system's reason.
rm -rf "$work/small/"*
set +e
"$cli" --lang en restore "$fixtures/fat32.img" --to "$work/small" --json >"$work/out.json" 2>/dev/null
set -e
grep '"result":"failed"' "$work/out.json" | grep -q '"reason":"write the target: No space left on device"' ||
    fail "the JSON of a failed file gives no reason: $(cat "$work/out.json")"
