# Shared set-up of run.sh and test.sh: installs what is missing and builds.
# Sourced, not run.

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Prints the package names of the given lists, one a line.
package_names() {
    local list name
    for list in "$@"; do
        while read -r name; do
            [[ -z "$name" || "$name" == \#* ]] && continue
            echo "$name"
        done <"$top/scripts/$list"
    done
}

# Installs the named packages that are not installed yet.
install_missing() {
    local missing=() name
    for name in "$@"; do
        dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" || missing+=("$name")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=900 "${missing[@]}"
}

# Installs the packages of the given lists that are not installed yet.
ensure_packages() {
    local names
    mapfile -t names < <(package_names "$@")
    install_missing "${names[@]}"
}

# The same for another architecture $1: each name of the lists as NAME:$1.
ensure_arch_packages() {
    local arch=$1 names
    shift
    mapfile -t names < <(package_names "$@" | sed "s/\$/:$arch/")
    install_missing "${names[@]}"
}

# Configures (once) and builds the tree in build directory $1 with the
# cmake options that follow.
build_tree() {
    local dir=$1
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$top" -B "$dir" "$@"
    fi
    cmake --build "$dir" -j "$(nproc)"
}
