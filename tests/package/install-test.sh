#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package with apt-get, runs the installed programs with
# the source and build trees hidden (a private mount namespace lays an empty
# tmpfs over them) and removes the package again.
#   tests/package/install-test.sh build/package/deb/vormand_*.deb
# Needs root; run by scripts/test.
set -euo pipefail
deb=$(realpath "${1:?usage: install-test.sh PACKAGE.deb}")
root=$(cd "$(dirname "$0")/../.." && pwd)
[[ $(id -u) -eq 0 ]] || { echo "install-test: needs root (apt-get, unshare)" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vormand 2>/dev/null | grep -q 'install ok installed'; then
  echo "install-test: vormand is installed on this machine already; remove it first" >&2
  exit 1
fi

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vormand >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"; echo "install-test: apt-get install failed" >&2; exit 1; }
version=$(dpkg-query -W -f='${Version}' vormand)

# The checks, run where neither the source nor the build tree can be seen.
cat >"$work/checks.sh" <<'EOF'
set -euo pipefail
version=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$work"
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"

[[ $(command -v vormand-cli) == /usr/bin/vormand-cli ]] || fail "vormand-cli is not /usr/bin/vormand-cli"
for program in /usr/bin/vormand /usr/bin/vormand-cli /usr/bin/vormand-decode; do
  libs=$(ldd "$program")
  ! grep -q 'not found' <<<"$libs" || fail "$program: $(grep 'not found' <<<"$libs")"
  while read -r name path; do
    path=$(realpath -m "$path")
    [[ $path == /usr/lib/*/vormand/* || $path == /usr/lib/vormand/* ]] || fail "$program loads $name from $path"
  done < <(awk '/libkolvex|libvormand/ {print $1, $3}' <<<"$libs")
done

[[ $(vormand-cli --version) == "vormand-cli $version" ]] || fail "vormand-cli --version: $(vormand-cli --version)"
[[ $(QT_QPA_PLATFORM=offscreen vormand --version) == "vormand $version" ]] || fail "vormand --version"
# The window toolkit starts from the installed files (its help needs the application object).
VORMAND_ALLOW_ROOT=1 QT_QPA_PLATFORM=offscreen vormand --help | grep -q -- --version || fail "vormand --help"

# A FAT card with a deleted photo: found by name with the installed English
# texts, and restored byte for byte.
export MTOOLS_SKIP_CHECK=1
convert -size 400x300 -seed 3 plasma:fractal -quality 90 photo.jpg
mkfs.fat -F 16 -C card.img 32768 >/dev/null
mcopy -i card.img photo.jpg ::/PHOTO.JPG
mdel -i card.img ::/PHOTO.JPG
vormand-cli --lang en scan card.img --types any >scan.txt 2>scan.err || fail "scan exited $?: $(cat scan.err)"
grep -q 'HOTO.JPG' scan.txt || fail "the deleted file is not listed: $(cat scan.txt)"
vormand-cli --lang en restore card.img --types any --to out --flat --yes >restore.tsv 2>restore.err ||
  fail "restore exited $?: $(cat restore.err)"
restored=$(cut -f3 restore.tsv | head -n 1)
[[ -f $restored ]] && cmp -s "$restored" photo.jpg || fail "the restored file differs: $(cat restore.tsv)"
for page in vormand vormand-cli vormand-decode; do
  [[ -f /usr/share/man/man1/$page.1.gz ]] || fail "no manual page $page.1.gz"
done
echo "installed package works: vormand $version"
EOF
clean_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
if unshare --mount true 2>/dev/null; then
  unshare --mount bash -c 'mount --make-rprivate / && mount -t tmpfs -o size=1m,mode=0755 hidden "$1" &&
    [[ -z $(ls -A "$1") ]] && shift && exec "$@"' \
    _ "$root" "${clean_env[@]}" bash "$work/checks.sh" "$version" "$work"
else
  # No mount namespace here: the library paths ldd reports still show
  # that nothing comes from the build tree.
  echo "install-test: cannot hide the source tree (no unshare); checking from $work" >&2
  "${clean_env[@]}" bash "$work/checks.sh" "$version" "$work"
fi

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq vormand >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log"; echo "install-test: apt-get purge failed" >&2; exit 1; }
for path in /usr/bin/vormand /usr/bin/vormand-cli /usr/bin/vormand-decode /usr/share/vormand; do
  [[ ! -e $path ]] || { echo "install-test: $path left after removal" >&2; exit 1; }
done
if compgen -G '/usr/lib/*/vormand' >/dev/null || [[ -e /usr/lib/vormand ]]; then
  echo "install-test: the library folder is left after removal" >&2
  exit 1
fi
echo "package removed cleanly"
