#!/usr/bin/env bash
# Cross-builds for an ARM controller and checks the result on this machine:
# adds the Debian architecture, installs the cross compilers and the
# target's libraries, lets the kernel run the target's programs through
# qemu-user, builds with warnings as errors, runs every test under emulation
# and builds and tries the packages.
# Usage: scripts/cross.sh ARCH   (arm64 or armhf)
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
if [ -z "$triplet" ]; then
    echo "usage: cross.sh ARCH, with ARCH arm64 or armhf" >&2
    exit 2
fi
jobs=${KOVRA_JOBS:-$(nproc)}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
start=$SECONDS

ensure_packages packages.txt faults-packages.txt package-packages.txt cross-tools-packages.txt
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture to the package system"
    "${sudo[@]}" dpkg --add-architecture "$arch"
fi
install_missing "crossbuild-essential-$arch"
ensure_arch_packages "$arch" cross-packages.txt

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
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$top" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/$triplet.cmake" -DKOVRA_WERROR=ON
fi
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
bash "$top/scripts/package-smoke.sh" "$dir" "$arch"
echo "cross stage $arch took $((SECONDS - start)) s"
