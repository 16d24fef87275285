#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tervalo.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing_packages
build build
exec build/src/tervalo
