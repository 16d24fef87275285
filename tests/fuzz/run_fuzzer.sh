#!/usr/bin/env bash
# Runs a libFuzzer target for SECONDS, starting from the inputs in the seed folders. The
# inputs it finds go to a temporary corpus, so the repository stays as it is; an input that
# crashes the target is kept next to the target, in its build folder.
#
#   run_fuzzer.sh FUZZER SECONDS [SEED_FOLDER | -LIBFUZZER_FLAG]...
set -euo pipefail
fuzzer=$1
seconds=$2
shift 2

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
flags=()
for arg in "$@"; do
    case $arg in
    -*) flags+=("$arg") ;;
    *) cp -- "$arg"/* "$corpus"/ ;;
    esac
done

# An input that takes 10 s is a hang, far beyond what a page of a few KiB needs.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$(dirname "$(realpath "$fuzzer")")/" "${flags[@]}" "$corpus"
