#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl-C during a restore: the files already restored stay, the one being
# written goes, with no trace under its own name or as NAME.part, and the exit
# status is 130. Pressing Ctrl-C twice ends the same way; SIGTERM (kill) and
# SIGHUP (the terminal closed) act as Ctrl-C does, ending with 128 + the signal.
#
# The card is served through a FUSE file whose reads in the middle of the
# big file hang until the test lets them go: the signal always lands while
# that file is being written, however fast or idle the machine is.
source "$(dirname "$0")/common.bash"

if [[ -z ${FAILING_FUSE:-} || ! -x ${FAILING_FUSE:-} || ! -e /dev/fuse ]] || ! command -v fusermount3 >/dev/null; then
    echo "SKIP: needs the failing_fuse helper, /dev/fuse and fusermount3"
    exit 77
fi

export MTOOLS_SKIP_CHECK=1
img=$work/card.img
mkfs.fat -C -n CARD "$img" 16384 >/dev/null
printf 'first small file\n' >"$work/first note.txt"
printf 'second small file\n' >"$work/second note.txt"
# Not zeros: a restore may skip those without writing them.
yes 0123456789abcdef | head -c 4M >"$work/big file.bin" || true
# Long names: a deleted short name has lost its first letter.
for f in "first note.txt" "second note.txt" "big file.bin"; do mcopy -i "$img" "$work/$f" "::$f"; done
rm "$work/big file.bin"
for f in "first note.txt" "second note.txt" "big file.bin"; do mdel -i "$img" "::$f"; done

# Reads hang from 1.5 MiB into the big file, for 256 KiB: clear of the
# powers of two where the source's probe looks for superblocks.
big_at=$(grep -m 1 -aob 0123456789abcdef "$img" | cut -d: -f1)
[[ -n $big_at ]] || fail "the big file's bytes are not on the card"
hold="$(((big_at + 1572864) / 512))+512"

mnt=$work/mnt held=$work/held release=$work/release
mkdir -p "$mnt"
fuse_pid='' pid=''
cleanup() {
    touch "$release"
    [[ -n $pid ]] && { kill -KILL "$pid"; wait "$pid"; } 2>/dev/null || true
    fusermount3 -u "$mnt" 2>/dev/null || true
    [[ -n $fuse_pid ]] && wait "$fuse_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
"$FAILING_FUSE" --hold "$hold" "$held" "$release" "$img" "$mnt" - - -f &
fuse_pid=$!
for _ in $(seq 100); do mountpoint -q "$mnt" && break; sleep 0.1; done
mountpoint -q "$mnt" || fail "the held card did not mount"
card=$mnt/disk.img

# Waits up to 60 s for a command to succeed.
wait_for() {
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}

for case in "INT 1 130" "INT 2 130" "TERM 1 143" "HUP 1 129"; do
    read -r signal signals wanted <<<"$case"
    what="$signals $signal"
    out=$work/out$signal$signals
    rm -f "$held" "$release"
    "$cli" --lang en restore "$card" --types any --to "$out" --flat >"$work/list" 2>"$work/err" &
    pid=$!
    wait_for test -e "$held" || fail "$what: the restore never reached the big file: $(cat "$work/err")"
    [[ -e "$out/big file.bin.part" ]] || fail "$what: held, but the big file is not being written: $(ls -la "$out")"
    for _ in $(seq 1 "$signals"); do
        kill -"$signal" "$pid" || fail "$what: the restore ended before the signal: $(cat "$work/err")"
        sleep 0.05
    done
    # Acted on while the card's read still hangs: the stop is told and the
    # part file is gone; only then does the read come back.
    wait_for grep -q "vormand-cli: stopping:" "$work/err" || fail "$what: the stop was not told while the read hung: $(cat "$work/err")"
    [[ ! -e "$out/big file.bin.part" ]] || fail "$what: the part file stays while the read hangs"
    touch "$release"
    status=0
    wait "$pid" || status=$?
    pid=''
    ((status == wanted)) || fail "$what: exit $status, wanted $wanted: $(cat "$work/err")"
    [[ "$(cat "$out/first note.txt")" == "first small file" && "$(cat "$out/second note.txt")" == "second small file" ]] \
        || fail "$what: the files restored before were not kept: $(ls -la "$out")"
    [[ ! -e "$out/big file.bin" && ! -e "$out/big file.bin.part" ]] || fail "$what: the interrupted file is left: $(ls -la "$out")"
    grep -q "restore interrupted" "$work/err" || fail "$what: no message: $(cat "$work/err")"
done
