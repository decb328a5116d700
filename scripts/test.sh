#!/usr/bin/env bash
# Installs what is missing, then checks everything: the build with warnings
# as errors and its tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, the
# Debian packages in a scratch root, then the same build, tests and packages
# for arm64 and armhf under emulation.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ensure_packages packages.txt check-packages.txt faults-packages.txt package-packages.txt modbus-packages.txt desktop-packages.txt stacks-packages.txt

echo "== build and tests"
build_tree "$top/build" -DKOVRA_WERROR=ON
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)"

echo "== sanitizers"
build_tree "$top/build-asan" -DKOVRA_WERROR=ON -DKOVRA_SANITIZE=ON
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$(nproc)"

echo "== fuzzing"
bash "$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}"

echo "== packages"
bash "$top/scripts/package-smoke.sh" "$top/build"

for arch in arm64 armhf; do
    echo "== cross: $arch"
    bash "$top/scripts/cross.sh" "$arch"
done
echo "== libraries of three architectures side by side"
bash "$top/scripts/multiarch-check.sh" "$top/build" "$top/build-arm64" "$top/build-armhf"
