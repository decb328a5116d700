#!/usr/bin/env bash
# Builds the Debian packages from build directory $1 and checks them: lintian
# finds nothing, the architecture is $2 (default: this machine's), apt could
# install them here, and unpacked into a scratch root the program and the
# viewer start from there (through the kernel's emulator for a foreign
# architecture).
set -euo pipefail
build=$(realpath "${1:?usage: package-smoke.sh BUILD_DIR [ARCH]}")
arch=${2:-$(dpkg --print-architecture)}
version=1.0.0.1

# The packages lay files out for /usr whatever the build was configured with.
cmake -DCMAKE_INSTALL_PREFIX=/usr "$build" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
names=(libqelsdk1 libqelsdk-dev kovra-do)
packages=()
for name in "${names[@]}"; do
    package=$build/${name}_${version}_${arch}.deb
    [ -f "$package" ] || { echo "no package $(basename "$package"); made: $(cd "$build" && ls ./*.deb)" >&2; exit 1; }
    packages+=("$package")
done

# Errors and warnings both fail; lintian's own note on running as root is
# not about the packages.
findings=$(lintian --fail-on error,warning "${packages[@]}" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$findings" ] || { echo "lintian:" >&2; echo "$findings" >&2; exit 1; }

# The dependencies exist for the architecture and fit together.
apt-get install --simulate -q "${packages[@]}" >"$build/apt-simulate.log" 2>&1 \
    || { cat "$build/apt-simulate.log" >&2; exit 1; }

root=$(mktemp -d)
state=$(mktemp -d)
trap 'rm -rf "$root" "$state"' EXIT
for package in "${packages[@]}"; do
    dpkg-deb -x "$package" "$root"
done

triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
lib=usr/lib/$triplet
for file in usr/bin/kovra_do usr/bin/qelsim usr/include/qelsdk.h "$lib/libqelsdk.so.1" "$lib/libqelsdk.so" \
            usr/share/applications/kovra_do.desktop usr/share/icons/hicolor/48x48/apps/kovra_do.png \
            usr/bin/kovra_do-vnc usr/share/man/man1/kovra_do-vnc.1.gz \
            usr/share/man/man1/kovra_do.1.gz usr/share/man/man1/qelsim.1.gz etc/qelsdk/backplane.layout; do
    [ -e "$root/$file" ] || { echo "the packages lack $file" >&2; exit 1; }
done
soname=$(readelf -d "$root/$lib/libqelsdk.so.1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libqelsdk.so.1 ] || { echo "library SONAME is $soname" >&2; exit 1; }
desktop-file-validate "$root/usr/share/applications/kovra_do.desktop"

export LD_LIBRARY_PATH=$root/$lib QELSDK_STATE_DIR=$state
unset QELSDK_BACKPLANE QELSDK_TRACE QT_QPA_PLATFORM QT_PLUGIN_PATH

# The machine's layout is a conffile, and as shipped it is the built-in
# layout: the viewer shows the same backplane from it as from no layout file
# at all (with this machine's own /etc/qelsdk hidden from that run).
conffiles=$(dpkg-deb -I "$build/libqelsdk1_${version}_${arch}.deb" conffiles)
[ "$conffiles" = /etc/qelsdk/backplane.layout ] || { echo "libqelsdk1's conffiles: $conffiles" >&2; exit 1; }
shipped=$root/etc/qelsdk/backplane.layout
from_shipped=$(QELSDK_BACKPLANE=$shipped "$root/usr/bin/qelsim" show)
built_in=(env XDG_CONFIG_HOME="$state/no-config" "$root/usr/bin/qelsim" show)
[ -e /etc/qelsdk ] &&
    built_in=(unshare --mount --map-root-user sh -c 'mount -t tmpfs none /etc/qelsdk && exec "$@"' sh "${built_in[@]}")
from_built_in=$("${built_in[@]}")
if [ "$from_shipped" != "${from_built_in/#backplane from the built-in default:/backplane from $shipped:}" ]; then
    printf 'the shipped layout is not the built-in one:\n%s\n\nbuilt in:\n%s\n' "$from_shipped" "$from_built_in" >&2
    exit 1
fi
export QELSDK_BACKPLANE=$shipped
"$root/usr/bin/qelsim" show | grep -q "slot  1  do  16 channels"

# The installed program starts and shows its dialog on an X server of its
# own, through the target's toolkit plugins; then it is told to stop.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$state/display" >"$state/xvfb.log" 2>&1 &
server=$!
program=
trap 'kill $program $server 2>/dev/null || true; rm -rf "$root" "$state"' EXIT
for _ in $(seq 100); do
    [ -s "$state/display" ] && break
    sleep 0.05
done
[ -s "$state/display" ] || { echo "Xvfb did not start:" >&2; cat "$state/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$state/display") QT_QPA_PLATFORM=xcb
"$root/usr/bin/kovra_do" 2>"$state/stderr" &
program=$!
if ! timeout 60 xdotool search --sync --onlyvisible --name '^kovra_do$' >/dev/null; then
    echo "the installed kovra_do showed no dialog:" >&2
    cat "$state/stderr" >&2
    exit 1
fi
kill "$program"
wait "$program" 2>/dev/null || true

# The packaged kovra_do-vnc runs the installed program on its private VNC
# display: the display stack's VNC test, aimed at the scratch root. The VNC
# server and viewer are this machine's, the program the target's.
vnc_test=$build/tests/stacks/stacks_vnc_test
[ -x "$vnc_test" ] || { echo "no $vnc_test: the VNC check needs the build's tests" >&2; exit 1; }
for tool in Xvnc vncpasswd xauth vncviewer xdotool xdpyinfo; do
    command -v "$tool" >/dev/null || { echo "the VNC check needs $tool (scripts/stacks-packages.txt)" >&2; exit 1; }
done
KOVRA_VNC_TEST_SCRIPT=$root/usr/bin/kovra_do-vnc KOVRA_VNC_TEST_PROGRAM=$root/usr/bin/kovra_do \
    "$vnc_test" --gtest_filter='Script/*:VncScript.*' >"$state/vnc-test.log" 2>&1 \
    || { echo "the packaged kovra_do-vnc failed:" >&2; cat "$state/vnc-test.log" >&2; exit 1; }
# Only the check that takes on another user may skip, and only without root.
if ! grep -q '^\[  PASSED  \] [1-9]' "$state/vnc-test.log" ||
    { [ "$(id -u)" -eq 0 ] && grep -q '^\[  SKIPPED \]' "$state/vnc-test.log"; }; then
    echo "the packaged kovra_do-vnc was not checked in full:" >&2
    cat "$state/vnc-test.log" >&2
    exit 1
fi
echo "package smoke test passed: ${names[*]} $version $arch"
