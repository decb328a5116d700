#!/usr/bin/env bash
# Hides one program (or Python package) that a test needs and configures a
# fresh build directory as the test commands do: configure must stop, naming
# it and the package list it comes from. The hiding is a bind mount in a
# mount namespace of the test's own, so nothing else on the machine sees it:
# an empty file without execute permission over each copy of the program
# (find_program passes over it), an empty directory over the package (no
# module file left to import).
#
# Usage: missing_program_test.sh SOURCE_DIR WORK_DIR program|module NAME LIST [CMAKE_OPTION...]
set -uo pipefail

if [ "${1:-}" != --inside ]; then
    # Root makes the namespace directly; another user needs one where it
    # counts as root.
    isolate=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || isolate=(unshare --user --map-root-user --mount --propagation private)
    if ! "${isolate[@]}" true 2>/dev/null; then
        if [ "$(id -u)" -eq 0 ]; then
            echo "cannot make a mount namespace here" >&2
            exit 1
        fi
        echo "skipped: hiding a program needs root, or user namespaces, which this machine does not give" >&2
        exit 77
    fi
    exec "${isolate[@]}" bash "$0" --inside "$@"
fi

shift
source_dir=$1 work=$2 kind=$3 name=$4 list=$5
shift 5
python=/usr/bin/python3
rm -rf "$work"
mkdir -p "$work/empty-dir"
: >"$work/empty-file"
chmod 0644 "$work/empty-file"

# Each copy find_program could take: the directories of PATH and its own.
program_copies() {
    local dir
    IFS=: read -r -a dirs <<<"$PATH"
    for dir in "${dirs[@]}" /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin /opt/bin \
        /usr/X11R6/bin /usr/pkg/bin /usr/libexec; do
        [ -f "$dir/$1" ] && [ -x "$dir/$1" ] && realpath "$dir/$1"
    done | sort -u
}

case $kind in
    program)
        mapfile -t copies < <(program_copies "$name")
        for copy in "${copies[@]}"; do
            mount --bind "$work/empty-file" "$copy" || { echo "cannot hide $copy" >&2 && exit 1; }
        done
        left=$(program_copies "$name")
        [ -z "$left" ] || { echo "$name still runs from: $left" >&2 && exit 1; }
        want="$name not found: install the packages of scripts/$list"
        ;;
    module)
        package=$("$python" -c 'import importlib, os, sys; print(os.path.dirname(importlib.import_module(sys.argv[1]).__file__))' \
            "$name" 2>/dev/null)
        if [ -n "$package" ]; then
            mount --bind "$work/empty-dir" "$package" || { echo "cannot hide $package" >&2 && exit 1; }
        fi
        if "$python" -c 'import importlib, sys; sys.exit(importlib.import_module(sys.argv[1]).__file__ is None)' \
            "$name" 2>/dev/null; then
            echo "$python still imports $name" >&2
            exit 1
        fi
        want="$python module $name not found: install the packages of scripts/$list"
        ;;
    *)
        echo "unknown kind $kind" >&2
        exit 2
        ;;
esac

source "$source_dir/scripts/setup.sh"
configure_tree "$work/build" "${check_options[@]}" "$@" >"$work/configure.log" 2>&1
status=$?
# CMake wraps long messages over several lines.
said=$(tr -s ' \n' '  ' <"$work/configure.log")
if [ "$status" -eq 0 ]; then
    echo "configure passed with $name hidden:" >&2
    cat "$work/configure.log" >&2
    exit 1
fi
if [[ "$said" != *"$want"* ]]; then
    echo "configure failed without saying \"$want\":" >&2
    cat "$work/configure.log" >&2
    exit 1
fi
echo "ok: with $name hidden, configure stops: $want"
