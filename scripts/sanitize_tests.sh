#!/usr/bin/env bash
# Tests again under the sanitizers, each kind in its own build folder:
#   build-asan/  clang with AddressSanitizer and UndefinedBehaviorSanitizer
#                (float-to-integer overflow included); the same build makes
#                the parameter fuzzer (scripts/fuzz.sh), so its libraries
#                carry libFuzzer's coverage instrumentation too;
#   build-tsan/  ThreadSanitizer, for the tests that run work on several
#                threads at once.
# Each folder builds only the tests it runs: the reliability tests (which
# drive the whole module through every failure, hostile value and thread
# count) and the unit tests closest to memory and threads. That keeps the
# whole test command short on a two-core machine.
#
#   scripts/sanitize_tests.sh [address] [thread]    (default: both)
#   scripts/sanitize_tests.sh configure-asan        (only configure build-asan)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

nerilune_install_packages  # quick when everything is there

ASAN_BUILD="${NERILUNE_ASAN_BUILD:-$NERILUNE_ROOT/build-asan}"
TSAN_BUILD="${NERILUNE_TSAN_BUILD:-$NERILUNE_ROOT/build-tsan}"

# Every reliability test runs under
# AddressSanitizer, with these:
ASAN_TESTS=(render_block_loop_test render_smart_render_test render_work_buffers_test
            render_frame_equivalence_test entry_smart_render_command_test entry_render_negotiation_test
            pattern_junction_bubbles_test pattern_fine_bubbles_test shade_tile_driver_test
            emulated_host_host_module_test)
TSAN_TESTS=(reliability_concurrency_test reliability_stack_slot_test
            render_frame_equivalence_test render_work_buffers_test shade_tile_driver_test
            emulated_host_worker_pool_test emulated_host_host_callbacks_test
            command_task_crew_test command_strip_deflater_test command_png_readers_test
            command_sequence_render_test)

# The test targets of a list that exist in this checkout: a test folder's
# tests (tests/<folder>, or tests/effect/<layer>) are named after its last
# folder, <folder>_<file>.
existing_tests() {
  local name dir prefix
  for name in "$@"; do
    for dir in "$NERILUNE_ROOT"/tests/*/ "$NERILUNE_ROOT"/tests/effect/*/; do
      prefix="$(basename "$dir")"
      case "$name" in
        "${prefix}"_*) [ -f "$dir/${name#"${prefix}"_}.cpp" ] && { echo "$name"; break; } ;;
      esac
    done
  done
  return 0
}

reliability_tests() {
  local f
  for f in "$NERILUNE_ROOT"/tests/reliability/*_test.cpp; do
    [ -f "$f" ] && echo "reliability_$(basename "$f" .cpp)"
  done
  return 0
}

# Configures the AddressSanitizer build once (scripts/fuzz.sh has it done
# through "configure-asan" when it runs first). The effect module is a
# shared library linked with --no-undefined, so clang must link the shared
# sanitizer runtime, found through an rpath to clang's own library folder.
configure_asan() {
  [ -f "$ASAN_BUILD/CMakeCache.txt" ] && return 0
  local generator=() runtime
  command -v ninja >/dev/null && generator=(-G Ninja)
  runtime="$(dirname "$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)")"
  cmake -S "$NERILUNE_ROOT" -B "$ASAN_BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DNERILUNE_SANITIZE=address -DNERILUNE_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -shared-libasan" \
    -DCMAKE_EXE_LINKER_FLAGS="-Wl,-rpath,$runtime" -DCMAKE_SHARED_LINKER_FLAGS="-Wl,-rpath,$runtime" \
    -DCMAKE_MODULE_LINKER_FLAGS="-Wl,-rpath,$runtime" >&2
}

configure_tsan() {
  [ -f "$TSAN_BUILD/CMakeCache.txt" ] && return 0
  local generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S "$NERILUNE_ROOT" -B "$TSAN_BUILD" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DNERILUNE_SANITIZE=thread >&2
}

# build_and_run KIND BUILD_DIR TEST...: builds what it can (one test that
# fails to build does not stop the others; ctest then reports it as not
# run) and runs the tests.
build_and_run() {
  local kind="$1" dir="$2"
  shift 2
  local tests=("$@") status=0
  [ ${#tests[@]} -eq 0 ] && return 0
  nerilune_log "building ${#tests[@]} tests with -fsanitize=$kind in $dir"
  local keep_going=()
  [ -f "$dir/build.ninja" ] && keep_going=(-- -k 0)
  cmake --build "$dir" -j"$(nproc)" --target "${tests[@]}" "${keep_going[@]}" >&2 || status=1
  local regex
  regex="^($(IFS='|'; echo "${tests[*]}"))\$"
  nerilune_log "running them under -fsanitize=$kind"
  (cd "$dir" && ctest --output-on-failure -j2 -R "$regex") || status=1
  return $status
}

kinds=("$@")
[ ${#kinds[@]} -eq 0 ] && kinds=(address thread)

# Any report ends the test program with an error, so ctest sees it fail.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

status=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    address)
      configure_asan
      mapfile -t tests < <(reliability_tests; existing_tests "${ASAN_TESTS[@]}")
      build_and_run address "$ASAN_BUILD" "${tests[@]}" || status=1
      ;;
    configure-asan)
      configure_asan
      ;;
    thread)
      configure_tsan
      mapfile -t tests < <(existing_tests "${TSAN_TESTS[@]}")
      build_and_run thread "$TSAN_BUILD" "${tests[@]}" || status=1
      ;;
    *)
      nerilune_log "unknown sanitizer '$kind' (address, thread or configure-asan)"
      exit 2
      ;;
  esac
done
exit $status
