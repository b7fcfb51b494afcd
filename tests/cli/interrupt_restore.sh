#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl-C during a restore: the files already restored stay, the one being
# written (a file of 1 GiB) goes, with no trace under its own name or as
# NAME.part, and the exit status is 130. Pressing Ctrl-C twice ends the same
# way; SIGTERM (kill) and SIGHUP (the terminal closed) act as Ctrl-C does,
# ending with 128 + the signal.
source "$(dirname "$0")/common.bash"
export MTOOLS_SKIP_CHECK=1
img=$work/card.img
truncate -s 1200M "$img"
mkfs.fat -F 32 -n CARD "$img" >/dev/null
printf 'first small file\n' >"$work/first note.txt"
printf 'second small file\n' >"$work/second note.txt"
# Not zeros: a restore may skip those without writing them.
yes 0123456789abcdef | head -c 1G >"$work/big file.bin" || true
# Long names: a deleted short name has lost its first letter.
for f in "first note.txt" "second note.txt" "big file.bin"; do mcopy -i "$img" "$work/$f" "::$f"; done
rm "$work/big file.bin"
for f in "first note.txt" "second note.txt" "big file.bin"; do mdel -i "$img" "::$f"; done

# One interrupted restore; 2 when the whole big file was written before the
# signal landed (a loaded machine can let 1 GiB through between two polls).
interrupt_once() {
    local signal=$1 signals=$2 wanted=$3 out=$4 status
    rm -rf "$out"
    set +e
    "$cli" --lang en restore "$img" --types any --to "$out" --flat >"$work/list" 2>"$work/err" &
    pid=$!
    # Wait until the big file is being written.
    for _ in $(seq 1 2000); do
        [[ -e "$out/big file.bin.part" ]] && break
        sleep 0.01
    done
    [[ -e "$out/big file.bin.part" ]] || { kill "$pid"; fail "the big file was never being written: $(cat "$work/err")"; }
    for _ in $(seq 1 "$signals"); do kill -"$signal" "$pid"; sleep 0.05; done
    wait "$pid"
    status=$?
    set -e
    [[ -f "$out/big file.bin" && $(stat -c %s "$out/big file.bin") == 1073741824 ]] && return 2
    ((status == wanted)) || fail "$signals $signal: exit $status, wanted $wanted: $(cat "$work/err")"
    [[ "$(cat "$out/first note.txt")" == "first small file" && "$(cat "$out/second note.txt")" == "second small file" ]] \
        || fail "$signals $signal: the files restored before were not kept: $(ls -la "$out")"
    [[ ! -e "$out/big file.bin" && ! -e "$out/big file.bin.part" ]] || fail "$signals $signal: the interrupted file is left: $(ls -la "$out")"
    grep -q "restore interrupted" "$work/err" || fail "$signals $signal: no message: $(cat "$work/err")"
}

for case in "INT 1 130" "INT 2 130" "TERM 1 143" "HUP 1 129"; do
    read -r signal signals wanted <<<"$case"
    for attempt in 1 2 3; do
        result=0
        interrupt_once "$signal" "$signals" "$wanted" "$work/out$signal$signals" || result=$?
        ((result == 0)) && break
        ((attempt < 3)) || fail "$signals $signal: the restore ended before the signal three times"
        echo "note: $signals $signal: the restore ended before the signal; again"
    done
done
