#!/usr/bin/env bash
# The README's render-farm job array under a real Slurm: a one-node cluster
# on this machine (munged, slurmctld and slurmd with their own configuration,
# keys, ports, state and logs in a temporary folder, stopped at the end),
# the README's script submitted as written with `sbatch --wait` (small frames
# through the options the script passes on), and every frame it wrote held
# byte for byte against one process rendering the same range.
#
# usage: slurm_farm_test.sh --command PATH --readme PATH --work DIR
# Exit 77 (skipped) when Slurm or MUNGE is missing, or not run as root
# (slurmd starts each task as the user who submitted it).
set -uo pipefail

COMMAND="" README="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --command) COMMAND="$2"; shift 2 ;;
    --readme) README="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "slurm_farm_test: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$COMMAND" ] && [ -f "$README" ] && [ -n "$WORK" ] || {
  echo "usage: $0 --command PATH --readme PATH --work DIR" >&2; exit 2; }

for program in munged slurmctld slurmd sbatch squeue sinfo scontrol; do
  command -v "$program" >/dev/null || { echo "skipped: $program is not installed (slurm-wlm, munge)"; exit 77; }
done
[ "$(id -u)" -eq 0 ] || { echo "skipped: slurmd needs root to start tasks as their user"; exit 77; }

FRAMES_SIZE=64x36
rm -rf "$WORK" && mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
JOB="$WORK/job"           # the folder the job is submitted from
mkdir -p "$JOB/build/command"
# Keys, sockets, state and logs. munged serves its socket only from a folder
# every user can reach, which a work folder under /root (mode 700) is not.
CLUSTER="$(mktemp -d /tmp/nerilune-slurm.XXXXXX)" || { echo "FAIL: no temporary folder"; exit 1; }
chmod 755 "$CLUSTER"
mkdir -p "$CLUSTER/state" "$CLUSTER/spool"
ln -s "$(cd "$(dirname "$COMMAND")" && pwd)/$(basename "$COMMAND")" "$JOB/build/command/nerilune"

stop_cluster() {
  local pidfile
  for pidfile in "$CLUSTER/slurmd.pid" "$CLUSTER/slurmctld.pid" "$CLUSTER/munged.pid"; do
    [ -s "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  done
  sleep 1
  for pidfile in "$CLUSTER/slurmd.pid" "$CLUSTER/slurmctld.pid" "$CLUSTER/munged.pid"; do
    [ -s "$pidfile" ] && kill -9 "$(cat "$pidfile")" 2>/dev/null
  done
  # The logs stay with the work folder, for a failure to be looked into.
  cp "$CLUSTER"/*.log "$WORK/" 2>/dev/null
  rm -rf "$CLUSTER"
  return 0
}
trap stop_cluster EXIT

fail() {
  echo "FAIL: $*"
  local log
  for log in "$CLUSTER"/*.log; do
    [ -e "$log" ] && { echo "---- $(basename "$log")"; tail -n 15 "$log"; }
  done
  exit 1
}

# Two TCP ports nothing listens on, so that a Slurm already running on the
# machine (or a second run of this test) is left alone.
read -r CTLD_PORT SLURMD_PORT < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in held])')
[ -n "${SLURMD_PORT:-}" ] || fail "no free ports"

# MUNGE: a fresh key of our own and a socket in the temporary folder.
head -c 1024 /dev/urandom >"$CLUSTER/munge.key" && chmod 400 "$CLUSTER/munge.key"
munged --key-file "$CLUSTER/munge.key" --socket "$CLUSTER/munge.socket" \
  --pid-file "$CLUSTER/munged.pid" --log-file "$CLUSTER/munged.log" --seed-file "$CLUSTER/munge.seed" \
  || fail "munged did not start"

NODE="$(hostname -s)"
export SLURM_CONF="$CLUSTER/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=nerilunefarm
SlurmctldHost=$NODE(127.0.0.1)
SlurmctldPort=$CTLD_PORT
SlurmdPort=$SLURMD_PORT
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$CLUSTER/munge.socket
CredType=cred/munge
StateSaveLocation=$CLUSTER/state
SlurmdSpoolDir=$CLUSTER/spool
SlurmctldPidFile=$CLUSTER/slurmctld.pid
SlurmdPidFile=$CLUSTER/slurmd.pid
SlurmctldLogFile=$CLUSTER/slurmctld.log
SlurmdLogFile=$CLUSTER/slurmd.log
# No cgroups: processes are tracked by their parents, which any machine has.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=$NODE NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=farm Nodes=ALL Default=YES MaxTime=30 State=UP
EOF
slurmctld -i -f "$SLURM_CONF" || fail "slurmctld did not start"
slurmd -N "$NODE" -f "$SLURM_CONF" || fail "slurmd did not start"
for _ in $(seq 60); do
  [ "$(sinfo -h -o %T 2>/dev/null)" = idle ] && break
  sleep 1
done
[ "$(sinfo -h -o %T 2>/dev/null)" = idle ] || fail "the node did not come up: $(sinfo 2>&1)"
echo "cluster up: $(sinfo -h -o '%P %a %D nodes, %T, %c CPUs')"

# The README's job script, exactly as written there.
awk '/^```sh/ { inside = 1; block = ""; next }
     /^```/ && inside { inside = 0; if (block ~ /#SBATCH --array/) { printf "%s", block; exit } next }
     inside { block = block $0 "\n" }' "$README" >"$JOB/farm.sh"
grep -q '^#SBATCH --array=' "$JOB/farm.sh" || fail "no job array script in the README"
echo "---- farm.sh (from the README)"; cat "$JOB/farm.sh"

RANGE="$(sed -n 's/^#SBATCH --array=//p' "$JOB/farm.sh")"
TASKS=$(( ${RANGE#*-} - ${RANGE%-*} + 1 ))
submitted=$(date +%s)
(cd "$JOB" && timeout 600 sbatch --wait --parsable farm.sh --size "$FRAMES_SIZE") >"$WORK/sbatch.out" 2>&1
status=$?
JOB_ID="$(head -n 1 "$WORK/sbatch.out")"
echo "sbatch --wait: job $JOB_ID, status $status, $(( $(date +%s) - submitted )) s"
echo "---- the array's tasks"
squeue -h -t all -j "$JOB_ID" -o '%i %T exit %d elapsed %M on %N' | sort -t_ -k2 -n | tee "$WORK/tasks.txt"
[ "$status" -eq 0 ] || fail "sbatch --wait ended with status $status: $(cat "$WORK/sbatch.out")"
completed=$(grep -c ' COMPLETED ' "$WORK/tasks.txt")
[ "$completed" -eq "$TASKS" ] || fail "$completed of $TASKS tasks completed"

# One process, the whole range, against the farm's files.
count=$(find "$JOB/farm" -name 'caustics_*.png' | wc -l)
last=$(( TASKS * 48 - 1 ))
"$COMMAND" render -o "$WORK/single/caustics_####.png" --frames "0-$last" --fps 24 --quiet --size "$FRAMES_SIZE" \
  || fail "the single-process render failed"
[ "$count" -eq $(( last + 1 )) ] || fail "the farm wrote $count frames, not $(( last + 1 ))"
different=0
for frame in "$WORK"/single/caustics_*.png; do
  cmp -s "$frame" "$JOB/farm/$(basename "$frame")" || { different=$((different + 1)); echo "differs: $(basename "$frame")"; }
done
[ "$different" -eq 0 ] || fail "$different frames differ from the single-process render"
echo "ok: $TASKS tasks wrote $count frames ($FRAMES_SIZE), each byte-equal to the single-process render"
