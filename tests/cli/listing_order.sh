#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The listing on stdout and the messages on stderr, sent to one file, keep
# their order: the listing leaves in blocks, yet the message about hidden
# files stays before it and the found count after it.
source "$(dirname "$0")/common.bash"
for format in "" --json; do
    "$cli" scan --fast "$fixtures/fat32.img" --types jpeg --lang en $format >"$work/out" 2>"$work/err" \
        || fail "scan $format: exit $?"
    "$cli" scan --fast "$fixtures/fat32.img" --types jpeg --lang en $format >"$work/both" 2>&1 \
        || fail "scan $format into one file: exit $?"
    [[ $(wc -l <"$work/err") -eq 2 && $(wc -l <"$work/out") -gt 1 ]] || fail "scan $format: unexpected output"
    { head -n 1 "$work/err"; cat "$work/out"; tail -n 1 "$work/err"; } >"$work/expected"
    cmp -s "$work/expected" "$work/both" || { diff "$work/expected" "$work/both" >&2; fail "scan $format: order"; }
done
echo ok
