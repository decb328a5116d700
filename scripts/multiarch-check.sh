#!/usr/bin/env bash
# Installs the library packages of every build directory given into one
# scratch dpkg database, as a machine with several architectures would: the
# builds for different architectures must install side by side.
# Usage: scripts/multiarch-check.sh BUILD_DIR...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: multiarch-check.sh BUILD_DIR..." >&2; exit 2; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"

packages=()
for build in "$@"; do
    for package in "$build"/libqelsdk1_*.deb "$build"/libqelsdk-dev_*.deb; do
        [ -f "$package" ] || { echo "no library packages in $build" >&2; exit 1; }
        packages+=("$package")
        arch=$(dpkg-deb -f "$package" Architecture)
        [ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --root="$root" --add-architecture "$arch"
    done
done
# Only the libraries' own files are in question here, not what they need.
dpkg --root="$root" --force-depends --force-script-chrootless -i "${packages[@]}" >"$root/dpkg.log" 2>&1 \
    || { cat "$root/dpkg.log" >&2; exit 1; }
installed=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Abbrev} ${binary:Package}\n' | grep -c '^ii ')
[ "$installed" -eq ${#packages[@]} ] || { echo "only $installed of ${#packages[@]} packages installed" >&2; exit 1; }
echo "library packages install side by side: ${#packages[@]} from $# architectures"
