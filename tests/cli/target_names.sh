#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Restoring onto a real exFAT stick (exfat-fuse over a loop device): names
# holding characters FAT and exFAT refuse, an NTFS-style stream name, a
# folder and a file that clean to the same name, and a ".part" namesake all
# arrive under distinct names with their bytes; --to names the stick through
# a symbolic link. The bidirectional override is escaped in the listing and
# never written; reserved device names and trailing dots or spaces are
# written as Windows can open them, the extension kept.
# Needs root (losetup and FUSE).
source "$(dirname "$0")/common.bash"
if [[ $(id -u) -ne 0 ]] || ! command -v mount.exfat-fuse >/dev/null || ! command -v mkfs.exfat >/dev/null; then
    echo "SKIP: needs root, exfat-fuse and exfatprogs"
    exit 0
fi
make=$here/../../tools/make-hostile-inputs
"$make" exfat-names "$work/source.img"

truncate -s 32M "$work/stick.img"
mkfs.exfat "$work/stick.img" >/dev/null
loop=$(losetup --find --show "$work/stick.img" 2>/dev/null) || { echo "SKIP: no loop device"; exit 0; }
mnt=$work/mnt
mkdir -p "$mnt"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
mount.exfat-fuse "$loop" "$mnt" 2>/dev/null || { echo "SKIP: exfat-fuse cannot mount here"; exit 0; }
ln -s "$mnt" "$work/stick"

"$cli" --lang en scan "$work/source.img" --types any >"$work/list"
grep -qF '\u202egpj.exe' "$work/list" || fail "the override is not escaped: $(cat -A "$work/list")"
LC_ALL=C grep -q $'\xe2\x80\xae' "$work/list" && fail "a raw U+202E in the listing"

"$cli" --lang en restore "$work/source.img" --types any --keep-paths --flat --to "$work/stick" \
    >"$work/out" 2>"$work/err" || fail "restore: exit $?: $(cat "$work/err")"
# Every file is there once, under the name the table gives, with its bytes.
/usr/bin/python3 - "$mnt" <<'PY' || fail "restored names: $(find "$mnt" | sort)"
import os, sys
root = sys.argv[1]
want = {
    "a_b.txt": "a:b.txt", "q_.txt": "q?.txt", "star_.txt": "star*.txt", "quo_te.txt": 'quo"te.txt',
    "lt_gt_.txt": "lt<gt>.txt", "pi_pe.txt": "pi|pe.txt",
    "photo.jpg_Zone.Identifier": "photo.jpg:Zone.Identifier", "same.txt": "same.txt",
    "same.txt.part": "same.txt.part", "sub_dir": "sub_dir", "gpj.exe": "\u202egpj.exe",
    "invoicegpj.exe": "invoice\u202egpj.exe", "CON_": "CON", "nul_.txt": "nul.txt", "COM1_.log": "COM1.log",
    "dot_": "dot.", "space_": "space ",
    "sub_dir_1/inner.txt": "sub:dir/inner.txt",
}
got = {}
for folder, _, files in os.walk(root):
    for f in files:
        rel = os.path.relpath(os.path.join(folder, f), root)
        got[rel] = open(os.path.join(folder, f), encoding="utf-8").read()
for name, original in want.items():
    assert got.get(name) == "content of %s\n" % original, (name, got.get(name))
assert len(got) == len(want), sorted(got)
PY
[[ -L $work/stick ]] || fail "the link given as --to was replaced"
exit 0
