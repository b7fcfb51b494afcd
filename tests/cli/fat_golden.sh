#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The JSON lines of fast and full scans of the generated FAT images, compared
# with the golden files in tests/cli/golden. VORMAND_UPDATE_GOLDEN=1 writes
# them anew (check the difference before committing).
source "$(dirname "$0")/common.bash"
golden=$here/golden
status=0
# fatcase: short names written in lower case come back in lower case.
for image in fat12 fat16 fat32 fatcase; do
    modes=(fast full); [[ $image == fatcase ]] && modes=(fast)
    for mode in "${modes[@]}"; do
        out=$work/$image.$mode.jsonl
        "$cli" scan "--$mode" "$fixtures/$image.img" --types any --json --lang ru >"$out" 2>"$work/err" \
            || fail "$image $mode: exit $? ($(cat "$work/err"))"
        if [[ "${VORMAND_UPDATE_GOLDEN:-}" == 1 ]]; then
            mkdir -p "$golden"; cp "$out" "$golden/$image.$mode.jsonl"
        elif ! diff -u "$golden/$image.$mode.jsonl" "$out" >&2; then
            echo "FAIL: $image $mode scan differs from tests/cli/golden/$image.$mode.jsonl" >&2
            status=1
        fi
    done
done
exit $status
