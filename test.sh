#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing_packages
build
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300
