# Shared set-up of run.sh, test.sh and cross.sh: installs what is missing
# and builds. Sourced, not run.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The cmake options of the checked builds: warnings are errors, and a
# program a test needs stops configure rather than leaving the test out.
check_options=(-DKOVRA_WERROR=ON -DKOVRA_REQUIRE_TEST_PROGRAMS=ON)

# Prints the package lists of the given stages (scripts/stages.txt), one a
# line, following the stages a stage takes in.
stage_lists() {
    local stage line entry
    for stage in "$@"; do
        line=$(grep -E "^$stage[[:space:]]" "$top/scripts/stages.txt") || {
            echo "no stage $stage in scripts/stages.txt" >&2
            return 1
        }
        for entry in ${line#"$stage"}; do
            if [[ "$entry" == *.txt ]]; then
                echo "$entry"
            else
                stage_lists "$entry"
            fi
        done
    done
}

# Prints the package names of the given lists, one a line, each once.
package_names() {
    local list name
    for list in "$@"; do
        while read -r name; do
            [[ -z "$name" || "$name" == \#* ]] && continue
            echo "$name"
        done <"$top/scripts/$list"
    done | awk '!seen[$0]++'
}

# Whether package $1 (NAME, or NAME:ARCH) is installed for that
# architecture, this machine's own when none is named. A copy for another
# architecture does not count; one for all architectures does.
installed() {
    local name=${1%%:*} arch=${1#*:} instances
    [ "$arch" = "$1" ] && arch=$(dpkg --print-architecture)
    instances=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null) || return 1
    grep -qxE "install ok installed ($arch|all)" <<<"$instances"
}

# Installs the named packages that are not installed yet.
install_missing() {
    local missing=() name
    for name in "$@"; do
        [ -z "$name" ] || installed "$name" || missing+=("$name")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 "${missing[@]}"
}

# Installs the packages of the given lists that are not installed yet; with
# --arch ARCH first, for another architecture: each name as NAME:ARCH.
ensure_packages() {
    local suffix= names
    if [ "${1:-}" = --arch ]; then
        suffix=:$2
        shift 2
    fi
    names=$(package_names "$@" | sed "s/\$/$suffix/")
    mapfile -t names <<<"$names"
    install_missing "${names[@]}"
}

# Installs what the given stages need, for this machine's architecture or,
# with --arch ARCH first, for that one.
ensure_stage() {
    local arch=() lists
    if [ "${1:-}" = --arch ]; then
        arch=(--arch "$2")
        shift 2
    fi
    lists=$(stage_lists "$@")
    mapfile -t lists <<<"$lists"
    ensure_packages "${arch[@]}" "${lists[@]}"
}

# Sets install_only from the test commands' one option, $2: --install-only
# installs what the command needs and stops. Anything else prints usage
# line $1 and exits.
read_install_only() {
    install_only=
    case $2 in
        '') ;;
        --install-only) install_only=1 ;;
        *)
            echo "$1" >&2
            exit 2
            ;;
    esac
}

# Whether build directory $1 has a cache that holds each -DNAME=VALUE
# (or -DNAME:TYPE=VALUE) that follows.
cache_holds() {
    local cache=$1/CMakeCache.txt option name line
    shift
    [ -f "$cache" ] || return 1
    for option in "$@"; do
        name=${option#-D}
        name=${name%%[:=]*}
        line=$(grep -m 1 "^$name:" "$cache") || return 1
        [ "${line#*=}" = "${option#*=}" ] || return 1
    done
}

# Configures the tree in build directory $1 with the cmake options that
# follow: once, and again when its cache lacks one of them, so that an
# option added since also reaches an existing build.
configure_tree() {
    local dir=$1
    shift
    cache_holds "$dir" "$@" || cmake -S "$top" -B "$dir" "$@"
}

# Configures as configure_tree does and builds.
build_tree() {
    configure_tree "$@"
    cmake --build "$1" -j "$(nproc)"
}
