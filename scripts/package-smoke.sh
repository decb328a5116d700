#!/usr/bin/env bash
# Builds the Debian package from build directory $1, unpacks it into a
# scratch root and checks that the installed program and tools work there.
set -euo pipefail
build=${1:?usage: package-smoke.sh BUILD_DIR}

(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls -t "$build"/kovra-do_*_*.deb | head -n 1)
root=$(mktemp -d)
state=$(mktemp -d)
trap 'rm -rf "$root" "$state"' EXIT
dpkg-deb -x "$package" "$root"
version=$(dpkg-deb -f "$package" Version)
[ "$version" = 1.0.0.1 ] || { echo "package version is $version" >&2; exit 1; }

for file in usr/bin/kovra_do usr/bin/qelsim usr/include/qelsdk.h usr/lib/libqelsdk.so.1 \
            usr/share/applications/kovra_do.desktop usr/share/icons/hicolor/48x48/apps/kovra_do.png; do
    [ -e "$root/$file" ] || { echo "the package lacks $file" >&2; exit 1; }
done
soname=$(objdump -p "$root/usr/lib/libqelsdk.so.1" | awk '/SONAME/ {print $2}')
[ "$soname" = libqelsdk.so.1 ] || { echo "library SONAME is $soname" >&2; exit 1; }

export LD_LIBRARY_PATH=$root/usr/lib QELSDK_STATE_DIR=$state QT_QPA_PLATFORM=offscreen
"$root/usr/bin/qelsim" show | grep -q "slot  1  do  16 channels"

# The installed program starts, shows its dialog and keeps running until
# it is told to stop.
"$root/usr/bin/kovra_do" 2>"$state/stderr" &
program=$!
sleep 2
if ! kill -0 "$program" 2>/dev/null; then
    echo "the installed kovra_do exited at start:" >&2
    cat "$state/stderr" >&2
    exit 1
fi
kill "$program"
wait "$program" 2>/dev/null || true
echo "package smoke test passed: $(basename "$package")"
