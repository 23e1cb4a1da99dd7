#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer and runs each for its share of a bounded
# time, two at a time (one per core):
#   render          the values a host hands the smart render, on tiny frames
#   param_text      --set and --key values as typed
#   param_file      parameter files (--params FILE)
#   png_settings, exr_settings, tiff_settings, jpeg_settings
#                   the settings pictures carry (--params FILE.png ...)
# The text and picture targets are where hostile input enters the command;
# they run thousands of inputs a second where a render takes milliseconds.
#
# They live in the AddressSanitizer build of scripts/sanitize_tests.sh
# (build-asan/), whose libraries already carry the coverage instrumentation,
# so after the sanitizer run only the fuzzers themselves are compiled. Each
# target starts from its seeds (real files the command wrote, in
# fuzz/corpus/TARGET) and from what earlier runs found (build-asan/fuzz-corpus/
# TARGET). A crashing input is saved in build-asan/ and its path printed
# (for the render target, NERILUNE_FUZZ_PRINT=1 with the input as argument
# shows what it means).
#
#   scripts/fuzz.sh [SECONDS]     in all, default 60 (or NERILUNE_FUZZ_SECONDS)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

nerilune_install_packages  # quick when everything is there

FUZZ_BUILD="${NERILUNE_ASAN_BUILD:-$NERILUNE_ROOT/build-asan}"
FUZZ_SECONDS="${1:-${NERILUNE_FUZZ_SECONDS:-60}}"

NERILUNE_ASAN_BUILD="$FUZZ_BUILD" "$NERILUNE_ROOT/scripts/sanitize_tests.sh" configure-asan
cmake --build "$FUZZ_BUILD" --target nerilune_fuzzers -j"$(nproc)" >&2

# target | executable | libFuzzer options. -timeout: an input that runs this
# long counts as a hang. -malloc_limit_mb: no single input may make a reader
# allocate more than this (a picture's header must not ask for gigabytes).
TARGETS=(
  "render|nerilune_param_fuzzer|-timeout=60 -max_len=160 -len_control=0 -rss_limit_mb=4096"
  "param_text|nerilune_param_text_fuzzer|-timeout=10 -max_len=512 -rss_limit_mb=2048"
  "param_file|nerilune_param_file_fuzzer|-timeout=10 -max_len=4096 -rss_limit_mb=2048"
  "png_settings|nerilune_png_settings_fuzzer|-timeout=10 -max_len=8192 -rss_limit_mb=2048 -malloc_limit_mb=512"
  "exr_settings|nerilune_exr_settings_fuzzer|-timeout=10 -max_len=8192 -rss_limit_mb=2048 -malloc_limit_mb=512"
  "tiff_settings|nerilune_tiff_settings_fuzzer|-timeout=10 -max_len=8192 -rss_limit_mb=2048 -malloc_limit_mb=512"
  "jpeg_settings|nerilune_jpeg_settings_fuzzer|-timeout=10 -max_len=8192 -rss_limit_mb=2048 -malloc_limit_mb=512"
)
LANES=2
# Each lane runs every LANES-th target in turn, for its share of the time.
per_target=$(( FUZZ_SECONDS * LANES / ${#TARGETS[@]} ))
[ "$per_target" -ge 1 ] || per_target=1

# libFuzzer's own C++ library comes before the sanitizer runtime in the
# fuzzers' library list; it defines no allocation functions, so the order
# check is switched off. The sanitizers stop at the first error.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:verify_asan_link_order=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

logs="$FUZZ_BUILD/fuzz-logs"
mkdir -p "$logs"

run_target() {  # run_target ROW
  local name exe options corpus
  IFS='|' read -r name exe options <<<"$1"
  corpus="$FUZZ_BUILD/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$NERILUNE_ROOT/fuzz/corpus/$name" ] && seeds=("$NERILUNE_ROOT/fuzz/corpus/$name")
  # shellcheck disable=SC2086  # the options are words
  "$FUZZ_BUILD/fuzz/$exe" -max_total_time="$per_target" $options -print_final_stats=1 \
    -artifact_prefix="$FUZZ_BUILD/$name-" "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1
}

run_lane() {  # run_lane FIRST: targets FIRST, FIRST + LANES, ...
  local i status=0
  for ((i = $1; i < ${#TARGETS[@]}; i += LANES)); do
    run_target "${TARGETS[$i]}" || status=1
  done
  return $status
}

nerilune_log "fuzzing ${#TARGETS[@]} targets, ${per_target} s each, ${LANES} at a time (${FUZZ_SECONDS} s)"
pids=()
for ((lane = 0; lane < LANES; ++lane)); do
  run_lane "$lane" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

# One line a target; the log of any that failed.
status=0
for row in "${TARGETS[@]}"; do
  IFS='|' read -r name _ _ <<<"$row"
  log="$logs/$name.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  if grep -qE '^==[0-9]+== ?ERROR|^SUMMARY: |^nerilune fuzz: |^Test unit written' "$log" || [ -z "$runs" ]; then
    nerilune_log "fuzz $name FAILED (the whole log: $log):"
    grep -E -A30 '^==[0-9]+== ?ERROR|^nerilune fuzz: ' "$log" | head -60 >&2 || tail -40 "$log" >&2
    status=1
  else
    nerilune_log "fuzz $name: $runs inputs, $rate a second, corpus $(ls "$FUZZ_BUILD/fuzz-corpus/$name" | wc -l) found + $(ls "$NERILUNE_ROOT/fuzz/corpus/$name" 2>/dev/null | wc -l) seeds"
  fi
done
exit $status
