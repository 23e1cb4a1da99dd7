#!/usr/bin/env bash
# Builds the parameter fuzzer (fuzz/) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer and runs it for a bounded
# time. It lives in the AddressSanitizer build of scripts/sanitize_tests.sh
# (build-asan/), whose libraries already carry the coverage instrumentation,
# so after the sanitizer run only the fuzzer itself is compiled. The corpus
# it grows stays in build-asan/fuzz-corpus, so later runs start where earlier
# ones stopped; a crashing input is saved in build-asan/ and its path printed
# (NERILUNE_FUZZ_PRINT=1 with the input as argument shows what it means).
#
#   scripts/fuzz.sh [SECONDS]     default 60 (or NERILUNE_FUZZ_SECONDS)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

nerilune_install_packages  # quick when everything is there

FUZZ_BUILD="${NERILUNE_ASAN_BUILD:-$NERILUNE_ROOT/build-asan}"
FUZZ_SECONDS="${1:-${NERILUNE_FUZZ_SECONDS:-60}}"

NERILUNE_ASAN_BUILD="$FUZZ_BUILD" "$NERILUNE_ROOT/scripts/sanitize_tests.sh" configure-asan
cmake --build "$FUZZ_BUILD" --target nerilune_param_fuzzer -j"$(nproc)" >&2

corpus="$FUZZ_BUILD/fuzz-corpus"
mkdir -p "$corpus"
nerilune_log "fuzzing the parameter values for ${FUZZ_SECONDS} s"
# -timeout: an input that runs this long counts as a hang (its small frame
# takes well under a second). The sanitizers stop at the first error.
# libFuzzer's own C++ library comes before the sanitizer runtime in the
# fuzzer's library list; it defines no allocation functions, so the order
# check is switched off.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:verify_asan_link_order=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$FUZZ_BUILD/fuzz/nerilune_param_fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=60 \
  -max_len=160 -len_control=0 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$FUZZ_BUILD/" "$corpus"
