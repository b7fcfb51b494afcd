# SPDX-License-Identifier: GPL-3.0-or-later
# A user outside the disk group reads a card through UDisks2: a private
# system bus, polkitd and udisksd started here, a loop device with a FAT
# card, and a polkit rule for the test user. The card is listed, opened,
# scanned and restored as a root run restores it; without the rule the
# refusal is said plainly.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/common.bash"

udisksd=/usr/libexec/udisks2/udisksd
polkitd=/usr/lib/polkit-1/polkitd
udevd=/lib/systemd/systemd-udevd
if [[ $(id -u) != 0 ]]; then echo "SKIP: needs root (loop devices, daemons)"; exit 77; fi
for tool in "$udisksd" "$polkitd" "$udevd" "$(command -v dbus-daemon || true)"; do
    [[ -x $tool ]] || { echo "SKIP: ${tool:-dbus-daemon} is not installed"; exit 77; }
done
if ! losetup -f > /dev/null 2>&1; then echo "SKIP: this kernel offers no loop devices"; exit 77; fi

user=vormand-udisks
rule=/etc/polkit-1/rules.d/49-vormand-udisks-test.rules
made_user=
loop=
pids=()
stop() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
    pids=()
}
cleanup() {
    stop
    [[ -n $bus_pid ]] && kill "$bus_pid" 2> /dev/null || true
    [[ -n $loop ]] && losetup -d "$loop" 2> /dev/null || true
    [[ -n $standard_bus ]] && rm -f "$standard_bus"
    rm -f "$rule"
    [[ -n $made_user ]] && userdel "$user" 2> /dev/null || true
    rm -rf "$work"
}
bus_pid=
standard_bus=
trap cleanup EXIT

if ! id "$user" > /dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    made_user=1
fi
id -nG "$user" | grep -qw disk && fail "the test user must not be in the disk group"

chmod 755 "$work"
home=$work/home
mkdir -p "$home"
chown "$user" "$home"

# The card: two files, then deleted.
card=$work/card.img
mkfs.fat -C -n UDCARD "$card" 4096 > /dev/null
convert -size 320x240 -seed 7 plasma:fractal -quality 90 "$work/photo.jpg"
printf 'a note\n%.0s' $(seq 300) > "$work/note.txt"
mcopy -i "$card" "$work/photo.jpg" ::PHOTO.JPG
mcopy -i "$card" "$work/note.txt" ::NOTE.TXT
mdel -i "$card" ::PHOTO.JPG ::NOTE.TXT

# udev first: udisksd knows block devices only from udev's records.
# (A socket left by a udevd that has gone answers no ping.)
if ! udevadm control --ping --timeout=2 > /dev/null 2>&1; then
    "$udevd" > /dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do udevadm control --ping --timeout=1 > /dev/null 2>&1 && break; sleep 0.1; done
fi
loop=$(losetup -f --show "$card")
udevadm trigger --subsystem-match=block --action=add
udevadm settle --timeout=10 || true

# polkit's password helper clears its environment and knows only the
# standard address: where no system bus runs, the private one listens there
# as well (the test runs alone, so no other test sees it).
extra_listen=
if [[ ! -e /run/dbus/system_bus_socket ]]; then
    mkdir -p /run/dbus
    standard_bus=/run/dbus/system_bus_socket
    extra_listen="<listen>unix:path=$standard_bus</listen>"
fi
cat > "$work/system.conf" << EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/bus</listen>
  $extra_listen
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_destination="*"/>
    <allow receive_type="*"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF
bus_pid=$(dbus-daemon --config-file="$work/system.conf" --fork --print-pid)
for _ in $(seq 50); do [[ -S $work/bus ]] && break; sleep 0.1; done
chmod 777 "$work/bus"
[[ -n $standard_bus ]] && chmod 777 "$standard_bus"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus

start_daemons() {
    "$polkitd" --no-debug > "$work/polkitd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        busctl --system status org.freedesktop.PolicyKit1 > /dev/null 2>&1 && break
        sleep 0.1
    done
    "$udisksd" --no-debug > "$work/udisksd.log" 2>&1 &
    pids+=($!)
    # Ready once the daemon knows the card; udev's record alone already lists it.
    local ready=
    for _ in $(seq 300); do
        udisksctl info -b "$loop" > /dev/null 2>&1 && { ready=1; break; }
        sleep 0.1
    done
    [[ -n $ready ]] || { cat "$work/udisksd.log"; fail "udisksd never listed $loop"; }
}

# Qt's complaints about unknown types mean a D-Bus reply was read wrongly.
no_type_warnings() {
    ! grep -h "invalid type" "$@" || fail "Qt could not read a D-Bus reply (see above)"
}

as_user() {
    runuser -u "$user" -- env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" HOME="$home" \
        XDG_DATA_HOME="$home/.share" XDG_CONFIG_HOME="$home/.config" "$@"
}

cat > "$rule" << EOF
polkit.addRule(function(action, subject) {
    // A loop device root set up counts as a system device.
    if ((action.id == "org.freedesktop.udisks2.open-device" ||
         action.id == "org.freedesktop.udisks2.open-device-system") && subject.user == "$user")
        return polkit.Result.YES;
});
EOF
start_daemons

# Listed, with the card's label and file system, though not readable.
listed=
for _ in $(seq 100); do
    listed=$(as_user "$cli" drives --json 2> /dev/null | grep "\"device\":\"$loop\"" || true)
    [[ -n $listed ]] && break
    sleep 0.1
done
[[ -n $listed ]] || { cat "$work/udisksd.log"; fail "$loop is not listed for the user"; }
grep -q '"label":"UDCARD"' <<< "$listed" || fail "the card's label is missing: $listed"
grep -q '"fs":"FAT16"\|"fs":"FAT"' <<< "$listed" || fail "the card's file system is missing: $listed"
grep -q '"readable":false' <<< "$listed" || fail "the card is shown readable: $listed"

# Without UDisks2 the user gets the plain advice.
status=0
as_user "$cli" scan "$loop" --no-udisks > /dev/null 2> "$work/plain.err" || status=$?
[[ $status == 3 ]] && grep -q "permission denied" "$work/plain.err" || fail "--no-udisks: exit $status, $(cat "$work/plain.err")"

# Opened through UDisks2, scanned and restored: the same files as root gets.
"$cli" restore "$loop" --to "$work/root" --flat --no-udisks > /dev/null 2>&1 || fail "root's restore failed"
mkdir -p "$home/out"
chown "$user" "$home/out"
as_user "$cli" restore "$loop" --to "$home/out" --flat > "$work/user.out" 2> "$work/user.err" ||
    { cat "$work/user.err" "$work/polkitd.log"; fail "the user's restore through UDisks2 failed"; }
[[ $(ls "$work/root" | wc -l) == 2 ]] || fail "root restored $(ls "$work/root" | wc -l) files, wanted 2"
diff -r "$work/root" "$home/out" || fail "the user's files differ from root's"
cmp "$home/out/"*HOTO.JPG "$work/photo.jpg" || fail "the photo came back changed"

# The rule gone: polkit refuses, and the user is told so.
stop
rm -f "$rule"
start_daemons
# The label comes only from UDisks2 (the user cannot read the card): wait
# until the new daemon knows the card.
known=
for _ in $(seq 100); do
    as_user "$cli" drives --json 2> /dev/null | grep "\"device\":\"$loop\"" | grep -q '"label":"UDCARD"' &&
        { known=1; break; }
    sleep 0.1
done
[[ -n $known ]] || fail "the restarted udisksd does not describe $loop"
status=0
as_user "$cli" scan "$loop" > /dev/null 2> "$work/refused.err" || status=$?
[[ $status == 3 ]] || { cat "$work/refused.err"; fail "refused: exit $status, wanted 3"; }
grep -q "UDisks2 was not allowed" "$work/refused.err" ||
    fail "polkit's refusal is not said as one: $(cat "$work/refused.err")"
no_type_warnings "$work/refused.err" "$work/user.err"

# A rule that wants the user's own password. Without a terminal nobody can
# give it: refused. At a terminal the program starts a polkit agent for
# itself, and the password typed there opens the card.
password=tty-$RANDOM-$RANDOM
echo "$user:$password" | chpasswd
stop
cat > "$rule" << EOF
polkit.addRule(function(action, subject) {
    if ((action.id == "org.freedesktop.udisks2.open-device" ||
         action.id == "org.freedesktop.udisks2.open-device-system") && subject.user == "$user")
        return polkit.Result.AUTH_SELF;
});
EOF
start_daemons
status=0
as_user "$cli" scan "$loop" < /dev/null > /dev/null 2> "$work/nottty.err" || status=$?
[[ $status == 3 ]] && grep -q "UDisks2 was not allowed" "$work/nottty.err" ||
    fail "no terminal: exit $status, $(cat "$work/nottty.err")"
# A terminal: answer the agent's password question, then read to the end.
# The answer waits until the terminal is quiet after the question: a prompt
# that turns echo off may flush what was typed ahead.
cat > "$work/at_terminal.py" << 'PY'
import os, pty, select, signal, sys, time
password = sys.argv[1].encode()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
seen, answered, deadline = b"", False, time.time() + 120
while time.time() < deadline:
    ready, _, _ = select.select([fd], [], [], 0.5)
    if not ready:
        if not answered and b"Password:" in seen:
            os.write(fd, password + b"\n")
            answered = True
        continue
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
else:
    os.kill(pid, signal.SIGKILL)
sys.stdout.buffer.write(seen)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
PY
status=0
/usr/bin/python3 "$work/at_terminal.py" "$password" runuser -u "$user" -- env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" \
    HOME="$home" XDG_DATA_HOME="$home/.share" XDG_CONFIG_HOME="$home/.config" "$cli" scan "$loop" \
    > "$work/tty.out" 2>&1 || status=$?
grep -q "Password:" "$work/tty.out" || { cat "$work/tty.out"; fail "no password question at the terminal"; }
if [[ -n $standard_bus ]]; then
    [[ $status == 0 ]] && grep -q "HOTO.JPG" "$work/tty.out" ||
        { cat "$work/tty.out"; fail "the card did not open with the password typed: exit $status"; }
else
    echo "note: a system bus runs here, so polkit's helper checks the password there; only the question was checked"
fi
pgrep -u "$user" -x pkttyagent > /dev/null && fail "the polkit agent was left running"
no_type_warnings "$work/tty.out" "$work/nottty.err"

# No system bus at all: the plain advice again, no hang.
status=0
as_user env DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/nobus "$cli" scan "$loop" > /dev/null 2> "$work/nobus.err" || status=$?
[[ $status == 3 ]] && grep -q "permission denied" "$work/nobus.err" || fail "no bus: exit $status, $(cat "$work/nobus.err")"

echo "PASS"
