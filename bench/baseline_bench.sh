#!/usr/bin/env bash
# Today's module beside the module of an earlier commit (the baseline),
# driven by the same command, frame by frame and alternating, so that a busy
# machine slows both alike. Whole processes, as a user runs them: start-up,
# render and PNG writing. Prints a table and METRIC lines:
#   speedup_default_1080p, speedup_dense_1080p ("Pattern Size" 40),
#   speedup_height_1080p ("Height Map"), speedup_uhd (3840x2160): the
#   baseline's median wall time over today's;
#   pixels_identical: 1 when every frame equals the baseline's byte for byte.
#
#   bench/baseline_bench.sh --command build/command/nerilune --module build/Nerilune.so
#                           --root . --work build/baseline [--commit 14c95e8] [--reps 3] [--cpus 2]
# The baseline is built once into WORK (its sources from `git archive`, its
# module alone) and kept there for later runs. The targets are for a machine
# of two processors, so every render gets two workers and, where the machine
# has more, runs on its first two processors only (--cpus N for another
# count): on a larger machine the start-up and the file writing would
# otherwise hide how much the module's own time changed.
set -euo pipefail

COMMIT=14c95e8 REPS=3 CPUS=2 COMMAND="" MODULE="" ROOT="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --command) COMMAND="$2"; shift 2 ;;
    --module) MODULE="$2"; shift 2 ;;
    --root) ROOT="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --commit) COMMIT="$2"; shift 2 ;;
    --reps) REPS="$2"; shift 2 ;;
    --cpus) CPUS="$2"; shift 2 ;;
    *) echo "baseline_bench: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$COMMAND" ] && [ -n "$MODULE" ] && [ -n "$ROOT" ] && [ -n "$WORK" ] ||
  { echo "baseline_bench: --command, --module, --root and --work are needed" >&2; exit 2; }

BASE_SRC="$WORK/$COMMIT/src" BASE_BUILD="$WORK/$COMMIT/build"
BASE_MODULE="$BASE_BUILD/Nerilune.so"
if [ ! -f "$BASE_MODULE" ]; then
  echo "baseline_bench: building the module of $COMMIT in $BASE_BUILD" >&2
  rm -rf "$BASE_SRC" && mkdir -p "$BASE_SRC"
  git -C "$ROOT" archive "$COMMIT" | tar -x -C "$BASE_SRC"
  cmake -S "$BASE_SRC" -B "$BASE_BUILD" -DNERILUNE_BUILD_TESTS=OFF >"$WORK/$COMMIT/configure.log" 2>&1 ||
    { cat "$WORK/$COMMIT/configure.log" >&2; exit 1; }
  cmake --build "$BASE_BUILD" --target Nerilune -j2 >"$WORK/$COMMIT/build.log" 2>&1 ||
    { tail -30 "$WORK/$COMMIT/build.log" >&2; exit 1; }
fi

case "$CPUS" in ''|*[!0-9]*|0) echo "baseline_bench: --cpus takes a whole number of processors, 1 or more" >&2; exit 2 ;; esac
PIN=()
if [ "$(nproc)" -gt "$CPUS" ] && command -v taskset >/dev/null; then PIN=(taskset -c "0-$((CPUS - 1))"); fi

FRAMES="$WORK/frames"
rm -rf "$FRAMES" && mkdir -p "$FRAMES"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds of wall time for one render with this module.
timed_render() {
  local module="$1" out="$2"; shift 2
  local start end
  start=$(date +%s.%N)
  "${PIN[@]}" "$COMMAND" render --module "$module" -o "$out" --quiet --threads "$CPUS" "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' 
}

identical=1
printf '%-16s %12s %12s %8s\n' frame "baseline s" "today s" speedup
run_case() {
  local metric="$1" name="$2"; shift 2
  local base_times=() today_times=() r
  for r in $(seq 1 "$REPS"); do
    base_times+=("$(timed_render "$BASE_MODULE" "$FRAMES/${name}_base.png" "$@")")
    today_times+=("$(timed_render "$MODULE" "$FRAMES/${name}_today.png" "$@")")
  done
  cmp -s "$FRAMES/${name}_base.png" "$FRAMES/${name}_today.png" || { identical=0; echo "  $name: the frames differ" >&2; }
  local base today
  base=$(printf '%s\n' "${base_times[@]}" | median)
  today=$(printf '%s\n' "${today_times[@]}" | median)
  local speedup
  speedup=$(awk -v a="$base" -v b="$today" 'BEGIN { printf "%.3f\n", a / b }')
  printf '%-16s %12.3f %12.3f %8.2f\n' "$name" "$base" "$today" "$speedup"
  METRICS+=("METRIC $metric $speedup")
}
METRICS=()
run_case speedup_default_1080p default --size 1920x1080
run_case speedup_dense_1080p dense --size 1920x1080 --set "Pattern Size=40"
run_case speedup_height_1080p height --size 1920x1080 --set "Output=Height Map"
run_case speedup_uhd uhd --size 3840x2160
printf '%s\n' "${METRICS[@]}"
echo "METRIC pixels_identical $identical"
