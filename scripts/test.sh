#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs the tests.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ensure_packages packages.txt
build_tree "$top/build" -DKOVRA_WERROR=ON
ctest --test-dir "$top/build" --output-on-failure -j "$(nproc)"
