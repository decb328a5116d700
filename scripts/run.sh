#!/usr/bin/env bash
# Installs what is missing, builds and runs the program on the simulated
# backplane.
set -euo pipefail
source "$(dirname "$0")/setup.sh"

ensure_packages packages.txt
build_tree "$top/build"
exec "$top/build/qelsdk/qelsim/qelsim" show
