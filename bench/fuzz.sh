#!/usr/bin/env bash
# Runs the share page fuzz target for SECONDS (default 600) in build-fuzz/ and prints how many
# inputs libFuzzer ran and how fast. Fails, with libFuzzer's report, when it finds a fault.
#
#   bench/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
add_fuzz_packages
install_missing_packages

seconds=${1:-600}
build_fuzz >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! tests/fuzz/run_fuzzer.sh build-fuzz/tests/fuzz/fuzz_share_page "$seconds" tests/fuzz/corpus \
    tests/data/pages -dict=tests/fuzz/share_page.dict >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
# stat: the final figures that -print_final_stats=1 asks for.
stat() { sed -n "s/^stat::$1: *//p" "$log"; }
echo "fuzz_share_page: $seconds s, $(stat number_of_executed_units) executions," \
    "$(stat average_exec_per_sec) exec/s, peak RSS $(stat peak_rss_mb) MB"
