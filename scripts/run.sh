#!/usr/bin/env bash
# Installs what is missing, builds and runs kovra_do on the simulated
# backplane: on the desktop's display or the screen where there is one, else
# on a private VNC display.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ensure_stage run
build_tree "$top/build"
program=$top/build/src/app/kovra_do

# The program itself picks X11 where an X server is reachable and Wayland
# only without one; the native Wayland path needs the toolkit's plugin.
if [ -z "${DISPLAY:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ensure_stage run-wayland
fi
# With a display or a screen the program picks the window system itself.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -w /dev/fb0 ] || [ -w /dev/dri/card0 ]; then
    exec "$program"
fi

# No display: the private VNC display that the package's kovra_do-vnc makes.
ensure_stage run-vnc
exec bash "$top/packaging/kovra_do-vnc" "$program"
