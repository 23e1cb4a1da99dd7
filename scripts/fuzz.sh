#!/usr/bin/env bash
# Builds the parameter fuzzer (fuzz/) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ and runs it
# for a bounded time. The corpus it grows stays in build-fuzz/fuzz-corpus, so
# later runs start where earlier ones stopped; a crashing input is saved in
# build-fuzz/ and its path printed.
#
#   scripts/fuzz.sh [SECONDS]     default 60 (or NERILUNE_FUZZ_SECONDS)
#
# Expects the packages of scripts/setup.sh (clang, libclang-rt-14-dev).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

FUZZ_BUILD="${NERILUNE_FUZZ_BUILD:-$NERILUNE_ROOT/build-fuzz}"
FUZZ_SECONDS="${1:-${NERILUNE_FUZZ_SECONDS:-60}}"

if [ ! -f "$FUZZ_BUILD/CMakeCache.txt" ]; then
  # Every library is instrumented for coverage; only the fuzzer itself
  # links libFuzzer's main. Tests and benchmarks are not needed here.
  cmake -S "$NERILUNE_ROOT" -B "$FUZZ_BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DNERILUNE_FUZZ=ON -DNERILUNE_SANITIZE=address \
    -DNERILUNE_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >&2
fi
cmake --build "$FUZZ_BUILD" --target nerilune_param_fuzzer -j"$(nproc)" >&2

corpus="$FUZZ_BUILD/fuzz-corpus"
mkdir -p "$corpus"
nerilune_log "fuzzing the parameter values for ${FUZZ_SECONDS} s"
# -timeout: an input that runs this long counts as a hang (a small frame
# takes milliseconds). The sanitizers stop at the first error.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$FUZZ_BUILD/fuzz/nerilune_param_fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=60 \
  -max_len=160 -len_control=0 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/" "$corpus"
