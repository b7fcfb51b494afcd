#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Exit status and messages for bad usage, bad sources, bad targets and bad
# language files; nothing is written where nothing should be.
source "$(dirname "$0")/common.bash"
set +e
status=0

expect() {  # expect STATUS PATTERN -- command...
    local want=$1 pattern=$2; shift 3
    local out got
    out=$("$@" 2>&1 >/dev/null); got=$?
    if [[ $got -ne $want ]]; then
        echo "FAIL: '$*' exited $got, wanted $want: $out" >&2; status=1
    elif [[ -n "$pattern" && ! "$out" =~ $pattern ]]; then
        echo "FAIL: '$*' said '$out', wanted /$pattern/" >&2; status=1
    fi
}

img=$fixtures/fat12.img
head -c 1048576 /dev/zero >"$work/zeros.img"
: >"$work/empty.img"
printf 'not a file system\n' >"$work/text"
before=$(md5sum <"$img")

expect 2 "no command" -- "$cli"
expect 2 "unknown command" -- "$cli" frobnicate x
expect 2 "unknown option" -- "$cli" scan "$img" --bogus
expect 2 "no SOURCE" -- "$cli" scan --fast
expect 2 "needs --to" -- "$cli" restore "$img"
expect 2 "--only" -- "$cli" restore "$img" --to "$work/o" --only x,y
expect 2 "--types" -- "$cli" scan "$img" --types jpeg,bogus
expect 2 "--size" -- "$cli" scan "$img" --size 5-x
expect 2 "--sort" -- "$cli" scan "$img" --sort colour
expect 2 "codepage" -- "$cli" scan "$img" --codepage abc
expect 2 "exclude" -- "$cli" scan "$img" --fast --full
expect 2 "--yes and --no exclude" -- "$cli" --lang en restore "$img" --to "$work/o" --yes --no
expect 2 "--only" -- "$cli" restore "$img" --to "$work/o" --only 1,,2
expect 2 "--only" -- "$cli" restore "$img" --to "$work/o" --only 1,
expect 2 "above 8 PiB" -- "$cli" scan "$img" --size 0-17179869184g
expect 2 "FROM is larger than TO" -- "$cli" scan "$img" --size 5m-1m
expect 2 "cannot convert from code page 9999" -- "$cli" --lang en scan "$img" --codepage 9999
# A bad option is one line, in the chosen language, with no usage text.
for lang in en ru; do
    out=$("$cli" --lang $lang scan "$img" --bogus 2>&1)
    [[ $(wc -l <<<"$out") -eq 1 && "$out" != *Usage* && "$out" != *Использование* ]] \
        || { echo "FAIL: --lang $lang: a bad option said more than one line: $out" >&2; status=1; }
done
[[ "$("$cli" --lang ru scan "$img" --bogus 2>&1)" == *"неизвестный параметр «--bogus»"* ]] \
    || { echo "FAIL: the option error is not in Russian" >&2; status=1; }
# A language that cannot be had falls back to English, with a warning.
expect 0 "names no language; English is used" -- "$cli" --lang klingon scan "$img"
expect 0 "no language file German.ini was found; English is used" -- "$cli" --lang de scan "$img"
[[ "$(first_line "$cli" --lang klingon scan "$img")" == *$'\tFile name\t'* ]] \
    || { echo "FAIL: an unknown language did not fall back to English" >&2; status=1; }
expect 2 "4000 not in the listing" -- "$cli" restore "$img" --to "$work/o" --only 4000
expect 3 "no such" -- "$cli" scan --fast "$work/missing.img"
expect 3 "not a block device" -- "$cli" scan --fast "$work"
expect 3 "no file system the fast scan reads" -- "$cli" scan --fast "$work/zeros.img" --no
expect 3 "no file system the fast scan reads" -- "$cli" scan --fast "$work/text" --no
expect 3 "" -- "$cli" scan --fast "$work/empty.img" --no
expect 5 "cannot be written" -- "$cli" restore "$img" --to "$work/text/sub"
out=$("$cli" --lang en restore "$img" --to "$work/text/sub" 2>&1)
[[ $(grep -ci "cannot be written" <<<"$out") -eq 1 ]] || { echo "FAIL: the unwritable folder is told more than once: $out" >&2; status=1; }
expect 3 "no such" -- "$cli" --lang en restore "$work/missing.img" --to "$work/never"
[[ ! -e "$work/never" ]] || { echo "FAIL: a target folder was made for a source that cannot be read" >&2; status=1; }
expect 5 "names a file, not a folder" -- "$cli" --lang en restore "$img" --to "$work/text"
[[ ! -e "$work/o" || -z "$(find "$work/o" -type f)" ]] || { echo "FAIL: files written after a usage error" >&2; status=1; }

# A file system the fast scan does not read is named, before anything is
# said about files.
if command -v mkfs.ext2 >/dev/null; then
    truncate -s 4M "$work/ext2.img"; mkfs.ext2 -q "$work/ext2.img" >/dev/null 2>&1
    expect 3 "ext2: the fast scan does not read it; use --full" -- "$cli" --lang en scan "$work/ext2.img" --no
    out=$("$cli" --lang en scan "$work/ext2.img" --no 2>&1)
    [[ "$out" != *"found"* ]] || { echo "FAIL: ext2: files spoken of: $out" >&2; status=1; }
fi
# An exFAT card is read: nothing deleted on a fresh one.
if command -v mkfs.exfat >/dev/null; then
    truncate -s 8M "$work/exfat.img"; mkfs.exfat "$work/exfat.img" >/dev/null
    expect 0 "No files found" -- "$cli" --lang en scan "$work/exfat.img" --no
fi

# Nothing found on a volume without a file system, but the full scan runs when asked.
expect 0 "" -- "$cli" scan --fast "$work/zeros.img" --yes

# Language files: another encoding is refused, broken lines are skipped.
printf '[VERSION131]\nCAPTION_NEXT=\xc4\xe0\xeb\xe5\xe5\n' >"$work/cp1251.ini"
expect 6 "cannot be read" -- "$cli" --lang "$work/cp1251.ini" scan "$img"
expect 6 "cannot be read" -- "$cli" --lang "$work/missing.ini" scan "$img"
# A folder given by a bare name is a path that is there, not a language name.
mkdir -p "$work/SOMEDIR"
(cd "$work" && expect 6 "cannot be read" -- "$cli" --lang SOMEDIR scan "$img") || status=1
printf '[VERSION131]\nthis line is broken\nCAPTION_FILENAME=Name\n[Broken\n' >"$work/broken.ini"
expect 0 "2 line\\(s\\) could not be read" -- "$cli" --lang "$work/broken.ini" scan "$img"
[[ "$(first_line "$cli" --lang "$work/broken.ini" scan "$img")" == *$'\tName\t'* ]] \
    || { echo "FAIL: the good lines of a broken language file were not used" >&2; status=1; }

# Permission denied: for an image file the advice is about the file's
# permissions, not about the disk group (root runs it as nobody).
as_user=()
[[ $(id -u) -eq 0 ]] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp)
if [[ $(id -u) -ne 0 ]] || { chmod 755 "$work" && "${as_user[@]}" "$cli" --help >/dev/null 2>&1; }; then
    cp "$img" "$work/locked.img"; chmod 000 "$work/locked.img"
    expect 3 "permission denied.*permissions" -- "${as_user[@]}" "$cli" --lang en scan --fast "$work/locked.img"
    out=$("${as_user[@]}" "$cli" --lang en scan --fast "$work/locked.img" 2>&1)
    [[ "$out" != *disk* ]] || { echo "FAIL: the disk group offered for an image file: $out" >&2; status=1; }
fi

[[ "$("$cli" --lang en --help)" == *"vormand-cli scan"* ]] || { echo "FAIL: --help" >&2; status=1; }
[[ "$("$cli" --lang ru --help)" == *"Использование:"* ]] || { echo "FAIL: --help in Russian" >&2; status=1; }
[[ "$(md5sum <"$img")" == "$before" ]] || { echo "FAIL: the source image changed" >&2; status=1; }
exit $status
