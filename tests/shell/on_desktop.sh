#!/bin/sh
# Runs a test program on a desktop of its own: a virtual X display (Xvfb, the
# first free display, taller than the 1280x800 windows the tests place) with
# a window manager (openbox), stopped afterwards.
# Usage: on_desktop.sh PROGRAM [ARGUMENTS...]
set -u
numero=$(mktemp)
Xvfb -displayfd 3 -screen 0 1600x1024x24 -nolisten tcp 3>"$numero" &
xvfb=$!
wm=""
fin() {
    [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -f "$numero"
}
trap fin EXIT
# The server names its display once it is ready.
n=0
while [ ! -s "$numero" ] && [ "$n" -lt 600 ] && kill -0 "$xvfb" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
[ -s "$numero" ] || { echo "on_desktop: no virtual X display could be started" >&2; exit 1; }
DISPLAY=":$(head -n1 "$numero")"
export DISPLAY
openbox --sm-disable &
wm=$!
# The manager is up once it names the current desktop.
n=0
until xdotool get_desktop >/dev/null 2>&1; do
    [ "$n" -lt 600 ] && kill -0 "$wm" 2>/dev/null || { echo "on_desktop: openbox did not start on $DISPLAY" >&2; exit 1; }
    sleep 0.1; n=$((n + 1))
done
DZ_TEST_PLATFORM=xcb "$@"
