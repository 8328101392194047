#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build folder (-DOV_FUZZ=ON) for a while, each
# alone on one core of a list, from a scratch copy of its seed corpus, and
# prints one line per fuzzer: "name execs/s result", the result being "clean"
# or the file the fuzzer wrote for what it found. Builds nothing.
#
#   test-tools/fuzz-sweep.sh BUILD_DIR SECONDS CORES [NAME...]
#
# CORES is a list as taskset takes it (2-14, or 2,4,6-9). With more fuzzers
# than cores they run in waves. NAME... picks fuzzers (markdown_fuzz or
# markdown); all of them otherwise. The corpus of each fuzzer is read from
# BUILD_DIR/fuzz-targets.txt, which the configure step writes from the CMake
# calls that make the fuzzers. What a fuzzer found and its output are kept in
# $OV_FUZZ_SWEEP_OUT (a new folder under /tmp by default), with each one's
# runs per second of its core's time in "rates" (on a busy machine the wall
# clock's rate counts the waits for the core too). Exit status 1 if any
# fuzzer found something or failed to run. $OV_FUZZ_FLAGS, if set, are more
# flags for every fuzzer (-entropic=0, say).

set -u

if [ $# -lt 3 ]; then
  sed -n '2,20s/^# \{0,1\}//p' "$0" >&2
  exit 2
fi

build=$(cd "$1" && pwd) || exit 2
seconds=$2
cores_arg=$3
shift 3

list=$build/fuzz-targets.txt
if [ ! -f "$list" ]; then
  echo "no $list: configure the folder with -DOV_FUZZ=ON" >&2
  exit 2
fi

# the core list, expanded
cores=()
IFS=, read -ra parts <<<"$cores_arg"
for part in "${parts[@]}"; do
  if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
    for ((c = BASH_REMATCH[1]; c <= BASH_REMATCH[2]; ++c)); do cores+=("$c"); done
  elif [[ $part =~ ^[0-9]+$ ]]; then
    cores+=("$part")
  else
    echo "bad core list: $cores_arg" >&2
    exit 2
  fi
done

# the fuzzers: each line of the list whose program is built (and picked)
declare -A corpus
names=()
declare -A file
while read -r name program dir; do
  [ -n "$name" ] || continue
  if [ $# -gt 0 ]; then
    picked=0
    for want in "$@"; do
      [ "$want" = "$name" ] || [ "${want}_fuzz" = "$name" ] && picked=1
    done
    [ $picked = 1 ] || continue
  fi
  if [ ! -x "$program" ]; then
    echo "$name - not built"
    continue
  fi
  file[$name]=$program
  corpus[$name]=$dir
  names+=("$name")
done <"$list"

for want in "$@"; do
  grep -q -e "^$want " -e "^${want}_fuzz " "$list" || echo "$want - unknown"
done

out=${OV_FUZZ_SWEEP_OUT:-$(mktemp -d /tmp/fuzz-sweep.XXXXXX)}
mkdir -p "$out"
echo "# $seconds s per fuzzer on cores ${cores[*]}; output in $out" >&2

# The framework would open display :0 without a display named; name one that
# is none, as the seed tests do.
[ -n "${DISPLAY:-}" ] || export DISPLAY=:none
supp=$(cd "$(dirname "$0")/../.ci" && pwd)
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$supp/ubsan.supp ${UBSAN_OPTIONS:-}"

# run_one name core: the fuzzer in its own folder; prints its line
run_one() {
  local name=$1 core=$2
  local dir=$out/$name
  local program=${file[$name]}
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/found"
  cp -r "${corpus[$name]}/." "$dir/corpus/"
  local timer=()
  [ -x /usr/bin/time ] && timer=(/usr/bin/time -f "%U %S" -o "$dir/cpu")
  # shellcheck disable=SC2086 # the extra flags are a list
  (cd "$dir" && "${timer[@]}" taskset -c "$core" "$program" ${OV_FUZZ_FLAGS:-} -max_len=65536 -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$dir/found/" "$dir/corpus" >"$dir/log" 2>&1)
  local rc=$?
  # Per second of the core's time as well, for a busy machine: in "rates".
  local runs cpu
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cpu=$(tail -1 "$dir/cpu" 2>/dev/null | awk '{ print $1 + $2 }')
  if [ -n "$runs" ] && [ -n "$cpu" ]; then
    awk -v n="$name" -v r="$runs" -v c="$cpu" 'BEGIN { printf "%s %d runs in %.1f s of the core: %d execs/s\n", n, r, c, (c > 0 ? r / c : 0) }' >>"$out/rates"
  fi
  local rate
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  if [ -z "$rate" ]; then
    # no final statistics when it stopped on a finding: the last status line
    rate=$(grep -o 'exec/s: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$')
  fi
  # An input slower than the fuzzer's report limit is kept as a slow unit:
  # no finding (on a busy machine any input may wait that long for its core).
  local found
  found=$(find "$dir/found" -type f ! -name 'slow-unit-*' -print -quit)
  if [ -n "$found" ]; then
    echo "$name ${rate:--} $found"
  elif [ $rc -ne 0 ]; then
    echo "$name ${rate:--} failed (status $rc, see $dir/log)"
  else
    echo "$name ${rate:--} clean"
  fi
}

status=0
results=$out/results
: >"$results"
: >"$out/rates"
for ((i = 0; i < ${#names[@]}; i += ${#cores[@]})); do
  pids=()
  for ((k = 0; k < ${#cores[@]} && i + k < ${#names[@]}; ++k)); do
    run_one "${names[i + k]}" "${cores[k]}" >>"$results" &
    pids+=($!)
  done
  wait "${pids[@]}"
done

sort "$results" | tee "$out/summary"
grep -qv ' clean$' "$results" && status=1
exit $status
