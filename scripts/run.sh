#!/usr/bin/env bash
# Installs what is missing, builds and runs kovra_do on the simulated
# backplane: on the desktop's display where there is one, else on the Linux
# framebuffer when it is writable, else on a VNC display on 127.0.0.1.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ensure_packages packages.txt
build_tree "$top/build"
program=$top/build/src/app/kovra_do

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi
if [ -w /dev/fb0 ]; then
    QT_QPA_PLATFORM=linuxfb exec "$program"
fi

# No display: an X server that serves VNC on the loopback address only, with
# the program on it. (Qt's own VNC platform listens on every address.)
ensure_packages vnc-packages.txt
port=${KOVRA_VNC_PORT:-5900}
display=:$((port - 5900 + 20))
Xvnc "$display" -localhost -rfbport "$port" -SecurityTypes None -geometry 800x600 -depth 24 >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
done
echo "No display here: connect a VNC viewer to 127.0.0.1:$port (e.g. vncviewer 127.0.0.1::$port)."
DISPLAY=$display QT_QPA_PLATFORM=xcb "$program"
