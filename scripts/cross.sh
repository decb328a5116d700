#!/usr/bin/env bash
# Cross-builds for an ARM controller and checks the result on this machine:
# adds the Debian architecture, installs the cross compilers and the
# target's libraries, lets the kernel run the target's programs through
# qemu-user, builds with warnings as errors, runs every test under emulation
# and builds and tries the packages.
# Usage: scripts/cross.sh ARCH [--install-only]   (ARCH arm64 or armhf;
# --install-only: installs what the stage needs and stops)
# The benchmarks are not built: emulated timings say nothing about a
# controller.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

# Debian architecture, GNU triplet, qemu's name for the processor.
targets=(
    arm64 aarch64-linux-gnu aarch64
    armhf arm-linux-gnueabihf arm
)
arch=${1:-}
triplet= qemu=
for ((i = 0; i < ${#targets[@]}; i += 3)); do
    if [ "${targets[i]}" = "$arch" ]; then
        triplet=${targets[i + 1]}
        qemu=${targets[i + 2]}
    fi
done
usage="usage: cross.sh ARCH [--install-only], with ARCH arm64 or armhf"
if [ -z "$triplet" ]; then
    echo "$usage" >&2
    exit 2
fi
read_install_only "$usage" "${2:-}"
jobs=${KOVRA_JOBS:-$(nproc)}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
start=$SECONDS

# The tests run here under emulation start the build machine's own
# programs (X servers, window manager, Modbus peer), so the stage needs
# them as the native test run does.
ensure_stage cross
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture to the package system"
    "${sudo[@]}" dpkg --add-architecture "$arch"
fi
install_missing "crossbuild-essential-$arch"
ensure_stage --arch "$arch" cross-target
[ -z "$install_only" ] || exit 0

# Test programs start other programs by path, so the kernel itself must
# hand the target's executables to the emulator.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/qemu-$qemu" ]; then
    "${sudo[@]}" sh -c "cat /usr/lib/binfmt.d/qemu-$qemu.conf >$binfmt/register"
fi
if [ "$(head -n 1 "$binfmt/qemu-$qemu")" != enabled ]; then
    "${sudo[@]}" sh -c "echo 1 >$binfmt/qemu-$qemu"
fi

dir=$top/build-$arch
configure_tree "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triplet.cmake" "${check_options[@]}"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
bash "$top/scripts/package-smoke.sh" "$dir" "$arch"
echo "cross stage $arch took $((SECONDS - start)) s"
