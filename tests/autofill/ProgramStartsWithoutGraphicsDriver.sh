#!/bin/sh
# On a display server the program maps no graphics driver at start: only the
# browser engine draws through a graphics context, and it is made when the
# first login window opens. Made at start, it cost every start the driver's
# tens of MiB and 100-200 ms before the first window.
# Runs the program on a private X server of its own; skipped (77) where no
# X server can be started.
# Usage: ProgramStartsWithoutGraphicsDriver.sh <program>
set -eu
program=$1
command -v Xvfb >/dev/null 2>&1 || { echo "no Xvfb here"; exit 77; }
work=$(mktemp -d)
server=""
started=""
cleanup() {
    [ -n "$started" ] && { kill -9 -- "-$started" 2>/dev/null || kill -9 "$started" 2>/dev/null; }
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# The server picks a free display number and writes it on descriptor 3.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb gave no display"; exit 77; }
display=":$(cat "$work/display")"
# No session bus here: without an address that fails at once, the bus library
# would fork a launcher for one from inside the running program, a child the
# end of this test would leave behind. The program leads its own process
# group, so whatever it starts ends with it.
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" \
    setsid "$program" >"$work/program.log" 2>&1 &
started=$!
# The instance lock is taken once the application object stands, and with it
# its window system connection and whatever that loaded.
locked() {
    for lock in "$work/runtime/"VellkeeperMutex-*.lock "$work/home/.cache/"VellkeeperMutex-*.lock; do
        [ -e "$lock" ] && return 0
    done
    return 1
}
for _ in $(seq 1200); do
    locked && break
    kill -0 "$started" 2>/dev/null || { echo "the program ended at start:"; cat "$work/program.log"; exit 1; }
    sleep 0.05
done
locked || { echo "the program did not start in 60 s"; exit 1; }
sleep 1
if ! grep -q "libqxcb" "/proc/$started/maps"; then
    echo "the program did not take the X server's platform"
    exit 1
fi
drivers=$(grep -E "libGLX_|_dri\.so|libLLVM|libEGL_" "/proc/$started/maps" | awk '{ print $6 }' | sort -u || true)
if [ -n "$drivers" ]; then
    echo "the program maps a graphics driver at start:"
    echo "$drivers"
    exit 1
fi
echo "no graphics driver at start on $display"
