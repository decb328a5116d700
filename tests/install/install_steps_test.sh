#!/usr/bin/env bash
# Runs the install step of the test commands (test.sh and cross.sh, with
# --install-only) against a package system of the test's own
# (fake_system.sh): every package the stage's tests need is asked for, for
# the architecture they need it for, and a copy installed for another
# architecture hides none. Nothing is installed, registered or mounted:
# apt-get, dpkg, dpkg-query, sudo and id are the fake's, and so are cmake,
# ctest, mount and sh, which it refuses, so a script that goes on past its
# install step fails here.
#
# Usage: install_steps_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail

source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
for name in apt-get dpkg dpkg-query sudo id cmake ctest mount sh; do
    ln -s "$(dirname "$(realpath "$0")")/fake_system.sh" "$work/bin/$name"
done
export PATH=$work/bin:$PATH FAKE_ARCH=amd64
for name in apt-get dpkg dpkg-query sudo mount sh cmake; do
    if [ "$(command -v "$name")" != "$work/bin/$name" ]; then
        echo "the fake $name is not the one on PATH" >&2
        exit 1
    fi
done

# The names of the given package lists, one a line.
names() {
    local list
    for list in "$@"; do
        grep -Ev '^[[:space:]]*(#|$)' "$source_dir/scripts/$list"
    done | sort -u
}

# Every list, as the names the commands must ask for: the native ones
# without the ARCH suffix, the target's as NAME:ARCH. A cross stage runs
# every test but the fuzzing (check-packages.txt); the screenshot tools
# and what the benchmarks measure beside the program belong to no test.
native_lists=()
for list in "$source_dir"/scripts/*packages.txt; do
    list=$(basename "$list")
    case $list in
        cross-packages.txt | screenshot-packages.txt | bench-packages.txt | check-packages.txt) ;;
        *) native_lists+=("$list") ;;
    esac
done
needs_cross() {
    names "${native_lists[@]}"
    echo "crossbuild-essential-$1"
    names cross-packages.txt | sed "s/\$/:$1/"
}
needs_test() {
    names "${native_lists[@]}" check-packages.txt
    needs_cross arm64
    needs_cross armhf
}

# The installed states: the fake's "installed" file, its "foreign" file,
# and the requests that this state satisfies, which must not be asked.
state_none_installed=''
state_none_foreign=''
state_none_satisfied=''
state_some_installed='qt6-wayland arm64 install ok installed
qt6-wayland armhf install ok installed
libgtest-dev amd64 install ok installed
cmake amd64 install ok installed
fonts-dejavu-core all install ok installed
python3-pymodbus all install ok installed
crossbuild-essential-arm64 all install ok installed
xdotool amd64 deinstall ok config-files'
state_some_foreign='arm64'
state_some_satisfied='qt6-wayland:arm64
qt6-wayland:armhf
libgtest-dev
cmake
fonts-dejavu-core
python3-pymodbus
crossbuild-essential-arm64'

# STATE  USER ID  COMMAND (a script of scripts/ with its arguments)  NEEDS
cases=(
    "none 0    cross.sh arm64 --install-only|needs_cross arm64"
    "none 1000 cross.sh arm64 --install-only|needs_cross arm64"
    "some 0    cross.sh arm64 --install-only|needs_cross arm64"
    "none 0    test.sh --install-only|needs_test"
    "none 1000 test.sh --install-only|needs_test"
    "some 1000 test.sh --install-only|needs_test"
)

failed=0
fail() {
    echo "FAIL ($title): $*" >&2
    failed=1
}

for case in "${cases[@]}"; do
    read -r state uid script arguments <<<"${case%%|*}"
    needs=${case#*|}
    title="$script $arguments, $state installed, uid $uid"
    dir=$work/$state-$uid-$script
    mkdir -p "$dir"
    installed_var=state_${state}_installed foreign_var=state_${state}_foreign
    satisfied_var=state_${state}_satisfied
    printf '%s\n' "${!installed_var}" | sed '/^$/d' >"$dir/installed"
    printf '%s\n' "${!foreign_var}" | sed '/^$/d' >"$dir/foreign"
    : >"$dir/asked"
    : >"$dir/calls"
    : >"$dir/refused"
    read -r -a words <<<"$arguments"
    FAKE_STATE=$dir FAKE_UID=$uid bash "$source_dir/scripts/$script" "${words[@]}" >"$dir/output" 2>&1
    status=$?
    [ "$status" -eq 0 ] || fail "exit $status: $(cat "$dir/output")"
    [ ! -s "$dir/refused" ] || fail "went on past the install step: $(cat "$dir/refused")"

    # The machine's own architecture may be named or left out.
    sed "s/:$FAKE_ARCH\$//" "$dir/asked" | sort -u >"$dir/asked.names"
    printf '%s\n' "${!satisfied_var}" | sed '/^$/d' | sort -u >"$dir/satisfied"
    $needs | sort -u | comm -23 - "$dir/satisfied" >"$dir/needed"
    missing=$(comm -23 "$dir/needed" "$dir/asked.names")
    [ -z "$missing" ] || fail "not asked for: $(echo $missing)"
    again=$(comm -12 "$dir/satisfied" "$dir/asked.names")
    [ -z "$again" ] || fail "asked for though installed for its architecture: $(echo $again)"
    extra=$(comm -13 "$dir/needed" "$dir/asked.names" | comm -23 - "$dir/satisfied")
    [ -z "$extra" ] || fail "asked for, but no test of the stage needs it: $(echo $extra)"

    # Each target architecture not yet in the package system is added.
    for arch in arm64 armhf; do
        grep -q ":$arch\$" "$dir/needed" || continue
        if grep -qx "$arch" <<<"${!foreign_var}"; then
            ! grep -qx "dpkg --add-architecture $arch" "$dir/calls" || fail "added $arch again"
        else
            grep -qx "dpkg --add-architecture $arch" "$dir/calls" || fail "did not add $arch"
        fi
    done
    # Without root, what changes the machine goes through sudo.
    if [ "$uid" != 0 ]; then
        grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get install " "$dir/calls" ||
            fail "installed without sudo"
    fi
    [ "$failed" = 1 ] || echo "ok: $title"
done
exit "$failed"
