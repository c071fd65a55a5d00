#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
DOVRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$DOVRA_ROOT/scripts/common.sh"

dovra_install_packages
dovra_configure
cmake --build "$DOVRA_ROOT/build" -j2
cd "$DOVRA_ROOT/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
