#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The wizard as a screen reader drives it, in Russian and in English: under a
# virtual display with the accessibility bus, tests/app/screen_reader.py
# walks welcome, drives (two images opened through the program's dialog, the
# card chosen by its Toggle action), mode, options, scan, results (marks
# cleared by the link, set by Toggle on every file but the text one), the
# folder target and its dialog, and the final page. The files restored must
# equal vormand-cli's from the same card, less the text file.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
: "${VORMAND:?the wizard program}" "${VORMAND_CLI:?the command line program}"
launcher=/usr/libexec/at-spi-bus-launcher
for tool in xvfb-run dbus-run-session mkfs.fat mcopy mdel convert "$launcher"; do
    command -v "$tool" >/dev/null || { echo "screen_reader: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "screen_reader: python3-pyatspi is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1
(
    cd "$work"
    mkdir files
    convert -size 320x240 gradient:red-blue files/photo.jpg
    convert -size 200x100 gradient:green-yellow files/banner.png
    echo "a note to keep" > files/notes.txt
    mkfs.fat -C card.img 8192 >/dev/null
    for f in files/*; do mcopy -i card.img "$f" ::/; done
    mdel -i card.img ::/photo.jpg ::/banner.png ::/notes.txt
    # Another card with a file of its own: scanning it instead shows.
    convert -size 64x64 gradient:black-white files/decoy.jpg
    mkfs.fat -C decoy.img 8192 >/dev/null
    mcopy -i decoy.img files/decoy.jpg ::/
    mdel -i decoy.img ::/decoy.jpg
)
if ! "$VORMAND_CLI" restore "$work/card.img" --to "$work/cli" --flat --fast --yes >"$work/cli.log" 2>&1; then
    cat "$work/cli.log" >&2
    exit 1
fi
[[ $(ls "$work/cli" | wc -l) -eq 3 ]] || { echo "screen_reader: vormand-cli restored $(ls "$work/cli")" >&2; exit 1; }
# What the road marks: every file but the text one.
cp -r "$work/cli" "$work/marked"
rm "$work/marked"/*.txt

# Each road gets a display number of its own, away from :99 that other
# programs' xvfb-run take first. -noreset: the accessibility bus launcher is
# the server's first client and leaves at once; a server that resets then
# refuses the program that connects in that moment.
free_display() {
    local n
    for n in $(shuf -i 100-899 -n 50); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || { echo "$n"; return; }
    done
    echo 99
}

# The program refuses root unless told; a test machine's root is no desktop user.
export VORMAND_ALLOW_ROOT=1
road() {
    local lang=$1 locale=$2 home=$work/home-$1
    rm -rf "$home" "$work/to-$lang"
    mkdir -p "$home/run" "$work/to-$lang"
    chmod 700 "$home/run"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
        LANG=$locale LANGUAGE= LC_ALL= QT_QPA_PLATFORM=xcb \
        xvfb-run -n "$(free_display)" -a -e "$work/xvfb-$lang.log" -s "-screen 0 1280x900x24 -noreset" dbus-run-session -- bash -c '
            "$1" --launch-immediately & bus=$!
            /usr/bin/python3 "${@:2}"; result=$?
            kill $bus; wait $bus 2>/dev/null
            exit $result' _ "$launcher" "$here/screen_reader.py" "$lang" "$VORMAND" "$work/card.img" "$work/decoy.img" "$work/to-$lang" \
        >"$work/$lang.log" 2>&1
}

status=0
for lang in ru en; do
    case $lang in
        ru) locale=ru_RU.UTF-8 ;;
        en) locale=en_US.UTF-8 ;;
    esac
    ok=0
    road "$lang" "$locale" && ok=1
    # An X server that xvfb-run reported ready and that then refused the
    # program says nothing about the program: once more, and say so.
    if ((!ok)) && grep -q 'could not connect to display' "$work/$lang.log"; then
        echo "screen_reader: note: the $lang road found no X server; run again"
        road "$lang" "$locale" && ok=1
    fi
    if ((!ok)); then
        grep -v -e 'Failed to set fd limit' -e '^dbus-daemon' -e 'SpiRegistry' "$work/$lang.log" >&2
        sed 's/^/xvfb: /' "$work/xvfb-$lang.log" >&2
        echo "screen_reader: the $lang road failed" >&2
        status=1
        continue
    fi
    grep '^screen_reader:' "$work/$lang.log"
    restored=("$work/to-$lang"/*/)
    if [[ ${#restored[@]} -ne 1 ]] || ! diff -r "$work/marked" "${restored[0]}"; then
        echo "screen_reader: the $lang road restored other files than it marked" >&2
        status=1
    fi
done
exit $status
