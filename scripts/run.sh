#!/usr/bin/env bash
# Installs what is missing, builds and runs kovra_do on the simulated
# backplane: on the desktop's display where there is one, else on the Linux
# framebuffer when it is writable, else on a private VNC display.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ensure_packages packages.txt
build_tree "$top/build"
program=$top/build/src/app/kovra_do

# The program itself picks X11 where an X server is reachable and Wayland
# only without one; the native Wayland path needs the toolkit's plugin.
if [ -z "${DISPLAY:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
    ensure_packages wayland-packages.txt
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi
if [ -w /dev/fb0 ]; then
    QT_QPA_PLATFORM=linuxfb exec "$program"
fi

# No display: an X server that only the user who started this reaches. The
# viewer connects through a socket in a directory of mode 0700, with a
# one-time password; X clients need the cookie in the same directory. No
# TCP port is opened.
ensure_packages vnc-packages.txt
umask 077
runtime=${XDG_RUNTIME_DIR:-}
if [ -z "$runtime" ] || [ ! -d "$runtime" ] || [ ! -O "$runtime" ]; then
    runtime=${TMPDIR:-/tmp}
fi
private=$(mktemp -d "$runtime/kovra_do-vnc.XXXXXX")
server=
client=
stop() {
    if [ -n "$client" ]; then kill "$client" 2>/dev/null || true; fi
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$private"
}
trap stop EXIT
trap 'exit 143' TERM
trap 'exit 130' INT HUP

# The cookie holds for any display number: the server picks a free one.
: >"$private/Xauthority"
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $(mcookie)" |
    xauth -q -f "$private/Xauthority" nmerge -
head -c 6 /dev/urandom | base64 | vncpasswd -f >"$private/passwd"
Xvnc -displayfd 3 -auth "$private/Xauthority" -nolisten tcp -rfbport -1 \
    -rfbunixpath "$private/socket" -rfbunixmode 0600 \
    -SecurityTypes VncAuth -PasswordFile "$private/passwd" -desktop kovra_do \
    -geometry 800x600 -depth 24 3>"$private/display" >"$private/Xvnc.log" 2>&1 &
server=$!
# The server writes its display number once it accepts clients.
for _ in $(seq 100); do
    [ -s "$private/display" ] && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$private/display" ]; then
    echo "The VNC server did not start:" >&2
    cat "$private/Xvnc.log" >&2
    exit 1
fi
echo "No display here: connect with \`vncviewer -passwd $private/passwd $private/socket\` (only you can; from another machine forward the socket, e.g. ssh -L 5901:$private/socket $(hostname), and give the viewer a copy of that password file)."
DISPLAY=:$(cat "$private/display") XAUTHORITY=$private/Xauthority QT_QPA_PLATFORM=xcb "$program" &
client=$!
status=0
wait "$client" || status=$?
client=
exit "$status"
