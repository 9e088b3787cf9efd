#!/usr/bin/env bash
# Starts a private X server and the accessibility bus, runs tarnwick on a temporary home with
# Qt's accessibility on, and lets drive.py use it: scan, every tab (light and dark), quit.
#
#   run-desktop-test.sh <tarnwick binary> <screenshot folder> [driver script [driver arguments...]]
#
# The driver defaults to drive.py beside this script; other drivers import drive.py's helpers. A
# driver that makes a pass per theme takes the themes to run as its arguments (all when none).
# Needs a D-Bus session (make test provides one through scripts/test-session); without one it
# makes its own.
set -euo pipefail
binary=$(realpath "$1")
shots=$2
driver=${3:-drive.py}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi
for tool in Xvfb xdotool import /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "desktop test: $tool is missing (run scripts/setup)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' || { echo "desktop test: python3-pyatspi is missing (run scripts/setup)" >&2; exit 1; }
/usr/bin/python3 -c 'import dbus' || { echo "desktop test: python3-dbus is missing (run scripts/setup)" >&2; exit 1; }

work=$(mktemp -d)
# The X server, the accessibility bus and the driver run with a home of their own; each driver
# gives tarnwick a home inside it too.
mkdir -p "$work/own-home/run"
chmod 700 "$work/own-home/run"
export HOME="$work/own-home" XDG_DATA_HOME="$work/own-home/.local/share" XDG_CONFIG_HOME="$work/own-home/.config" \
    XDG_CACHE_HOME="$work/own-home/.cache" XDG_STATE_HOME="$work/own-home/.local/state" \
    XDG_RUNTIME_DIR="$work/own-home/run"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display number the server picks itself, told back through a pipe.
exec {displayfd}<> <(:)
# TARNWICK_XVFB_SCREEN gives a driver a larger screen (the minimum window at twice the scale).
Xvfb -displayfd "$displayfd" -screen 0 "${TARNWICK_XVFB_SCREEN:-1440x900x24}" -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 -u "$displayfd" number || { echo "desktop test: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
done

mkdir -p "$shots"
export TARNWICK_DESKTOP_WORK="$work" TARNWICK_BINARY="$binary" TARNWICK_SHOTS="$shots"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
/usr/bin/python3 "$here/$driver" "${@:4}"
