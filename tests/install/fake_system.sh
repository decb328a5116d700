#!/usr/bin/env bash
# Stands in, by the name it is called with, for the package system and for
# every command that would change the machine: records what it is asked in
# $FAKE_STATE and answers from there. Installed is only what the file
# "installed" lists, one "NAME ARCH STATUS" a line (ARCH "all" for
# Architecture: all); added architectures are in "foreign". Commands past
# the install step are refused and recorded in "refused".
set -euo pipefail
state=${FAKE_STATE:?}
command=$(basename "$0")
echo "$command $*" >>"$state/calls"

refuse() {
    echo "$command $*" >>"$state/refused"
    echo "fake: $command must not run in this test: $command $*" >&2
    exit 1
}

apt_get() {
    local words=()
    while [ $# -gt 0 ]; do
        case $1 in
            -o | -c) shift 2 ;;
            -*) shift ;;
            *) words+=("$1") && shift ;;
        esac
    done
    case ${words[0]:-} in
        update) ;;
        install) printf '%s\n' "${words[@]:1}" >>"$state/asked" ;;
        *) refuse "${words[@]}" ;;
    esac
}

dpkg_() {
    case ${1:-} in
        --print-architecture) echo "$FAKE_ARCH" ;;
        --print-foreign-architectures) cat "$state/foreign" ;;
        --add-architecture) echo "$2" >>"$state/foreign" ;;
        *) refuse "$@" ;;
    esac
}

# dpkg-query -W [-f FORMAT] PATTERN...: a plain NAME matches the copies of
# every architecture, NAME:ARCH only that one's, as dpkg-query's do.
dpkg_query() {
    local format='${binary:Package}\t${Version}\n' patterns=() failed=0
    while [ $# -gt 0 ]; do
        case $1 in
            -W | --show) shift ;;
            -f | --showformat) format=$2 && shift 2 ;;
            -f=* | --showformat=*) format=${1#*=} && shift ;;
            -*) refuse "$@" ;;
            *) patterns+=("$1") && shift ;;
        esac
    done
    local pattern name arch package copy status line binary shown
    for pattern in "${patterns[@]}"; do
        name=${pattern%%:*} arch=
        [ "$name" = "$pattern" ] || arch=${pattern#*:}
        shown=0
        while read -r package copy status; do
            [ "$package" = "$name" ] || continue
            [ -z "$arch" ] || [ "$arch" = "$copy" ] || continue
            binary=$package
            [ "$copy" = all ] || binary=$package:$copy
            line=${format//'${Status}'/$status}
            line=${line//'${Architecture}'/$copy}
            line=${line//'${Package}'/$package}
            line=${line//'${binary:Package}'/$binary}
            line=${line//'${Version}'/1.0}
            printf '%b' "$line"
            shown=1
        done <"$state/installed"
        if [ "$shown" = 0 ]; then
            echo "dpkg-query: no packages found matching $pattern" >&2
            failed=1
        fi
    done
    return "$failed"
}

case $command in
    # Runs the command itself, which resolves to these fakes again.
    sudo) exec "$@" ;;
    id) if [ "${1:-}" = -u ]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi ;;
    apt-get) apt_get "$@" ;;
    dpkg) dpkg_ "$@" ;;
    dpkg-query) dpkg_query "$@" ;;
    *) refuse "$@" ;;
esac
