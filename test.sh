#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite: as built for use, in
# build/; then under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/; then the
# libFuzzer targets for a short while, in build-fuzz/. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
add_fuzz_packages
install_missing_packages

# run_tests FOLDER
# Side by side: the tests spend most of their time waiting for their servers and timers.
run_tests() {
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure --timeout 300 \
        --parallel "$(nproc)"
}

build build
run_tests build

build build-asan -DTERVALO_SANITIZE=ON
run_tests build-asan

build_fuzz
run_tests build-fuzz
