#!/usr/bin/env bash
# Takes a screenshot of the dialog in a real X server (Xvfb), for the README.
# Usage: scripts/screenshot.sh [OUTPUT.png]   (default docs/dialog.png)
set -euo pipefail
source "$(dirname "$0")/setup.sh"

out=${1:-$top/docs/dialog.png}
ensure_packages packages.txt screenshot-packages.txt
build_tree "${KOVRA_BUILD:-$top/build}"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 640x560x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
state=$(mktemp -d)
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$state"' EXIT
for _ in $(seq 50); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.1
done
DISPLAY=$display QT_QPA_PLATFORM=xcb QELSDK_STATE_DIR=$state "${KOVRA_BUILD:-$top/build}/src/app/kovra_do" &
app=$!
sleep 2
# The screen is black but for the dialog: trimming the black leaves the window.
import -display "$display" -window root -trim +repage "$out"
echo "Saved $out"
