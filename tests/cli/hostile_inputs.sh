#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Crafted volumes that once cost gigabytes or minutes (tools/make-hostile-
# inputs makes each): every listing runs under a resource limit on the
# child, an address-space cap and a CPU-time cap, so a parser whose work
# grows faster than its input is killed or runs out of memory and the case
# fails. Each case also checks what is listed, so a limit hit that the
# program swallowed (reported as "cannot be read") fails too.
source "$(dirname "$0")/common.bash"
make=$here/../../tools/make-hostile-inputs
# The program maps some 300 MiB of libraries; the crafted inputs used to
# need several GiB.
memory_kib=$((1024 * 1024))
cpu_seconds=20

limited() {  # limited OUT ERR ARGS...: the CLI under the caps
    local out=$1 err=$2
    shift 2
    (
        ulimit -v "$memory_kib"
        ulimit -t "$cpu_seconds"
        exec "$cli" --lang en "$@"
    ) >"$out" 2>"$err"
}

# The program's log says once per scan which limit a crafted volume reached,
# naming the volume.
notes() {  # notes IMAGE: the log's limit lines about IMAGE
    cat "$XDG_DATA_HOME"/*/*/log_*.txt 2>/dev/null | grep -F "предел достигнут на $1:" || true
}

check() {  # check CASE SCALE LINES ARGS...: LINES records are listed; with
    # note=TEXT set, the log holds one limit line for the image starting so
    local name=$1 scale=$2 lines=$3
    shift 3
    local img=$work/$name.img status=0
    "$make" "$name" "$img" "$scale"
    limited "$work/$name.out" "$work/$name.err" scan "$img" --types any "$@" || status=$?
    ((status < 128)) || fail "$name: killed by signal $((status - 128)) (a limit): $(tail -3 "$work/$name.err")"
    ((status == 0)) || fail "$name: exit $status: $(tail -3 "$work/$name.err")"
    grep -qi "cannot be read\|memory" "$work/$name.err" && fail "$name: $(cat "$work/$name.err")"
    local got
    got=$(grep -c . "$work/$name.out" || true)
    [[ $lines == any ]] || ((got == lines)) || fail "$name: $got lines listed, wanted $lines: $(head -3 "$work/$name.out")"
    if [[ -n ${note:-} ]]; then
        [[ $(notes "$img" | grep -cF "$img: $note") == 1 ]] || fail "$name: no single log line for its limit: $(notes "$img")"
    fi
    rm -f "$img"
}

# Two cross-reference tables naming each other through /Prev (32 MiB).
note="таблицы ссылок PDF" check pdf-cycle 8 any --full
# Folders starting one cluster into the folder before: each cluster is read
# once, its four files listed once (1,000 clusters, one header line).
check exfat-overlap 1 4001
# Nested folders with 255-character names: paths stop growing at a bound.
note="путь вложенных папок" check exfat-nested 1 any
# 1,200 files on a looping chain, each claiming 4 GiB.
check exfat-loop 4 1201
# 100,000 long-name parts in front of a folder of 1,000 deleted files.
note="длинное имя" check fat-lfn 1 1001
# 12,000 deleted files claiming 4 GiB on 256 MiB, each just before a used
# cluster.
check fat-fragments 4 12001
# Empty padding packets over 16 MiB, also when only photos are wanted.
check mpeg-padding 8 any --full
check mpeg-padding 8 any --full --types jpeg

# A record claiming 256 MiB on a 304 KiB image (4 KiB of it valid) is not
# restored as a quarter of a gigabyte of zeros.
"$make" exfat-huge "$work/huge.img"
limited "$work/huge.out" "$work/huge.err" restore "$work/huge.img" --types any --to "$work/huge-out" || true
[[ -z $(find "$work/huge-out" -type f -size +1M 2>/dev/null) ]] || fail "a 256 MiB file was written: $(ls -lR "$work/huge-out")"
exit 0
