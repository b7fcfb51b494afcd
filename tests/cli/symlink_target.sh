#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# --keep-paths never follows a symbolic link already present in the target
# tree: a link planted where a folder of the volume would go (and one named
# like the dated folder) leads nowhere; nothing is written outside the
# target folder.
source "$(dirname "$0")/common.bash"
img=$fixtures/fat32.img
outside=$work/outside
mkdir -p "$outside" "$work/flat"
# A folder of the volume is a link in the target.
ln -s "$outside" "$work/flat/Отпуск"
set +e
"$cli" --lang en restore "$img" --types any --keep-paths --flat --to "$work/flat" >"$work/out" 2>"$work/err"
status=$?
set -e
# The files that belong below the link are failures, not silent successes.
((status == 4)) || fail "exit $status, wanted 4: $(cat "$work/err")"
(($(grep -c "Отпуск/.*could not be restored" "$work/err") == 2)) || fail "the refused files are not named: $(cat "$work/err")"
[[ -z "$(find "$outside" -mindepth 1)" ]] || fail "written through a planted link: $(find "$outside")"
[[ -L "$work/flat/Отпуск" ]] || fail "the planted link was replaced"
# The other files came back all the same.
[[ -s "$work/out" ]] || fail "nothing restored beside the link: $(cat "$work/err")"

# The dated folder itself is a link.
mkdir -p "$work/dated"
ln -s "$outside" "$work/dated/Vormand - $today"
"$cli" restore "$img" --types any --keep-paths --to "$work/dated" >"$work/out" 2>"$work/err" || true
[[ -z "$(find "$outside" -mindepth 1)" ]] || fail "written through a link named like the dated folder"
