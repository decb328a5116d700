#!/usr/bin/env bash
# Runs every command line of the README's sh blocks as a reader would, from
# a scratch directory where build/ is the build under test and scripts/ the
# project's scripts, so that the README cannot name programs that are not
# there. A file a block is introduced with ("`NAME`:" on the line before the
# fence) is written to the scratch directory first.
#
# The commands that run whole set-ups (bash scripts/*.sh) are checked to
# exist and to parse, not run again; a viewer's watch is ended after a
# moment. An install of packages (apt install ./FILE.deb), meant for the
# controller, is checked to name files that the packaging makes: one of its
# packages, this version, an architecture the stages build. Everything runs in a network namespace of its own, so a layout
# naming a real coupler reaches nothing (where there is no namespace, such
# a viewer is not run).
#
# Usage: readme_commands_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -uo pipefail

source_dir=$1 build_dir=$2 work=$3
readme=$source_dir/README.md

rm -rf "$work"
mkdir -p "$work/files" "$work/state"
ln -s "$build_dir" "$work/files/build"
ln -s "$source_dir/scripts" "$work/files/scripts"

# One script per sh block, and the named files, from the README.
awk -v out="$work" '
    function flush() { if (target != "") close(target); target = "" }
    /^```/ {
        if (inside) { inside = 0; flush(); next }
        inside = 1
        if ($0 == "```sh") { blocks++; target = out "/block" blocks ".lines" }
        else if (named != "") { target = out "/files/" named }
        named = ""
        if (target != "") printf "" > target
        next
    }
    inside { if (target != "") print > target; next }
    /^`[A-Za-z0-9._-]+`:$/ { named = substr($0, 2, length($0) - 3); next }
    /[^ ]/ { named = "" }
' "$readme"

blocks=("$work"/block*.lines)
if [ ! -e "${blocks[0]}" ]; then
    echo "no sh blocks in $readme" >&2
    exit 1
fi

# The shell each block runs in: every line is reported, and a failing one
# is named with its output.
cat >"$work/prelude.sh" <<'EOF'
failed=0
check() {
    local line=$1
    shift
    local output status
    output=$("$@" 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
        printf 'README line failed (exit %s): %s\n%s\n' "$status" "$line" "$output" >&2
        failed=1
    else
        printf 'ok: %s\n' "$line"
    fi
}
script_exists() {
    [ -f "$1" ] && bash -n "$1"
}
EOF

# The package files the build's packaging makes, as a pattern.
cpack_config=$build_dir/CPackConfig.cmake
packages=$(sed -n 's/^set(CPACK_DEBIAN_[A-Z]*_PACKAGE_NAME "\(.*\)")$/\1/p' "$cpack_config" | paste -sd '|')
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$cpack_config")
if [ -z "$packages" ] || [ -z "$version" ]; then
    echo "no package names or version in $cpack_config" >&2
    exit 1
fi
cat >>"$work/prelude.sh" <<EOF
package_files() {
    local file
    for file in "\$@"; do
        [[ "\$file" =~ ^\./($packages)_${version//./\\.}_(amd64|arm64|armhf)\.deb\$ ]] ||
            { echo "not a package file the build makes: \$file"; return 1; }
    done
}
EOF

# Without a network namespace of its own, a viewer on a block's own layout
# (which may name real couplers) is only checked to exist.
isolate=(unshare --user --map-root-user --net)
if ! "${isolate[@]}" true 2>/dev/null; then
    echo "note: no network namespace here; viewers on the README's layouts are not run" >&2
    isolate=()
fi

for lines in "${blocks[@]}"; do
    script=${lines%.lines}.sh
    cat "$work/prelude.sh" >"$script"
    own_layout=0
    while IFS= read -r line; do
        command=${line%%#*}
        command=${command%"${command##*[![:space:]]}"}
        [ -z "$command" ] && continue
        quoted=$(printf '%q' "$line")
        read -r -a words <<<"$command"
        # VAR=value before a program: run it through env.
        [[ "${words[0]}" == *=* ]] && { command="env $command"; words=(env "${words[@]}"); }
        program=${words[0]}
        [ "$program" = env ] && for word in "${words[@]:1}"; do
            [[ "$word" == *=* ]] || { program=$word; break; }
        done
        [ "${words[0]}" = sudo ] && words=("${words[@]:1}")
        if [ "${words[0]}" = bash ] && [[ "${words[1]:-}" == scripts/*.sh ]]; then
            echo "check $quoted script_exists ${words[1]}" >>"$script"
        elif [[ "${words[0]}" == apt || "${words[0]}" == apt-get ]] && [ "${words[1]:-}" = install ]; then
            echo "check $quoted package_files ${words[*]:2}" >>"$script"
        elif [ "${words[0]}" = export ]; then
            [[ "$command" == *QELSDK_BACKPLANE=* ]] && own_layout=1
            echo "$command" >>"$script"
        elif [ ${#isolate[@]} -eq 0 ] && [ "$own_layout" = 1 ] && [[ "$program" == */qelsim ]] &&
            [[ " $command " != *" $program check "* ]]; then
            echo "check $quoted test -x $program" >>"$script"
        elif [[ "$program" == */qelsim ]] && [[ " $command " == *" $program watch "* ]]; then
            # watch ends with status 0 on an interrupt, once it has drawn.
            echo "check $quoted timeout --preserve-status -s INT 2 $command" >>"$script"
        else
            echo "check $quoted $command" >>"$script"
        fi
    done <"$lines"
    echo 'exit $failed' >>"$script"
done

# Each block starts on the shipped layout, the built-in one, whatever this
# machine's own layout files hold.
status=0
for lines in "${blocks[@]}"; do
    script=${lines%.lines}.sh
    (cd "$work/files" &&
        env -u QELSDK_TRACE QELSDK_STATE_DIR="$work/state" \
            QELSDK_BACKPLANE="$source_dir/packaging/libqelsdk1/backplane.layout" \
            "${isolate[@]}" bash "$script") || status=1
done
exit $status
