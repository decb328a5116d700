#!/usr/bin/env bash
# Installs what is missing, then checks everything: the build with warnings
# as errors and its tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets for a bounded time, the
# Debian packages in a scratch root, then the same build, tests and packages
# for arm64 and armhf under emulation.
# Usage: scripts/test.sh [--install-only]   (--install-only: installs what
# all of that needs, the cross stages' packages too, and stops)
set -euo pipefail
source "$(dirname "$0")/setup.sh"

read_install_only "usage: test.sh [--install-only]" "${1:-}"
arches=(arm64 armhf)

ensure_stage test
if [ -n "$install_only" ]; then
    for arch in "${arches[@]}"; do
        bash "$top/scripts/cross.sh" "$arch" --install-only
    done
    exit 0
fi

echo "== build and tests"
build_tree "$top/build" "${check_options[@]}"
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)"

echo "== sanitizers"
build_tree "$top/build-asan" "${check_options[@]}" -DKOVRA_SANITIZE=ON
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$(nproc)"

echo "== fuzzing"
bash "$top/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}"

echo "== packages"
bash "$top/scripts/package-smoke.sh" "$top/build"

for arch in "${arches[@]}"; do
    echo "== cross: $arch"
    bash "$top/scripts/cross.sh" "$arch"
done
echo "== libraries of three architectures side by side"
bash "$top/scripts/multiarch-check.sh" "$top/build" "$top/build-arm64" "$top/build-armhf"
