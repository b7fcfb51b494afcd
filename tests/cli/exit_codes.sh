#!/usr/bin/env bash
# Exit status and messages for bad usage, bad sources and bad targets.
set -uo pipefail
cli=${VORMAND_CLI:?}
fixtures=${KOLVEX_FIXTURES_DIR:?}/fat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

expect() {  # expect STATUS PATTERN -- command...
    local want=$1 pattern=$2; shift 3
    local out status
    out=$("$@" 2>&1 >/dev/null); status=$?
    if [[ $status -ne $want ]]; then
        echo "FAIL: '$*' exited $status, wanted $want: $out" >&2; fail=1
    elif [[ -n "$pattern" && ! "$out" =~ $pattern ]]; then
        echo "FAIL: '$*' said '$out', wanted /$pattern/" >&2; fail=1
    fi
}

head -c 1048576 /dev/zero >"$work/zeros.img"
touch "$work/empty.img"
printf 'not a file system\n' >"$work/text"

expect 2 "no command" -- "$cli"
expect 2 "unknown command" -- "$cli" frobnicate x
expect 2 "unknown option" -- "$cli" scan "$fixtures/fat12.img" --bogus
expect 2 "no SOURCE" -- "$cli" scan --fast
expect 2 "needs --to" -- "$cli" restore "$fixtures/fat12.img"
expect 2 "--only" -- "$cli" restore "$fixtures/fat12.img" --to "$work/o" --only x,y
expect 2 "codepage" -- "$cli" scan "$fixtures/fat12.img" --codepage abc
expect 2 "exclude" -- "$cli" scan "$fixtures/fat12.img" --fast --full
expect 2 "no found file has the index 4000" -- "$cli" restore "$fixtures/fat12.img" --to "$work/o" --only 4000
expect 3 "no such" -- "$cli" scan --fast "$work/missing.img"
expect 3 "not a block device" -- "$cli" scan --fast "$work"
expect 3 "no supported file system" -- "$cli" scan --fast "$work/zeros.img"
expect 3 "no supported file system" -- "$cli" scan --fast "$work/text"
expect 3 "" -- "$cli" scan --fast "$work/empty.img"
expect 5 "cannot be written" -- "$cli" restore "$fixtures/fat12.img" --to "$work/text/sub"

# Permission denied names the way to get access (only meaningful without root).
if [[ $(id -u) -ne 0 ]]; then
    cp "$fixtures/fat12.img" "$work/locked.img"; chmod 000 "$work/locked.img"
    expect 3 "permission denied.*(sudo|disk)" -- "$cli" scan --fast "$work/locked.img"
fi

# Nothing found is still success, and stdout stays empty in JSON mode.
out=$("$cli" scan --fast "$fixtures/fat12.img" --json 2>/dev/null | head -c 1)
[[ "$out" == "{" ]] || { echo "FAIL: JSON output does not start with an object" >&2; fail=1; }
"$cli" --help | grep -q "vormand-cli scan" || { echo "FAIL: --help" >&2; fail=1; }
exit $fail
