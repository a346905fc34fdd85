#!/usr/bin/env bash
# The benchmark report: every benchmark of bench/ in a Release build (the bench preset), each
# repeated KORVEX_BENCH_REPS times (default 5), repetitions interleaved in random order so that
# a change of load falls on every benchmark alike, with its peers in the same run, and the default
# scenario's simulator run with and without its pictures as often. Samples the machine's load
# while it runs, writes build/bench/report/report.md (medians, ratios, the goals and whether
# they are met) and prints it. Benchmarks are measurements, not tests: nothing here fails on a
# slow result.
#   KORVEX_BENCH_REPS=N   repetitions (default 5)
#   KORVEX_JOBS=N         parallel build jobs (default 4)
#   KORVEX_BENCH_FILTER=R only the benchmark programs whose name matches R (default: all)
#   KORVEX_BENCH_CORE=N   the processor every timed program runs on (default: chosen per program)
#
# Every timed program runs on one processor and every benchmark runs for 0.5 s before it is timed.
# On a shared virtual machine a processor that was idle runs at a lower clock for up to a second
# once work arrives, and some processors share their core with other work for seconds at a time (a
# fixed loop took 2.2 times as long on such a processor as on a free one). Unpinned, a program
# the scheduler moves would time those processors, not the code; so before each program
# bench/core_probe times a short fixed loop on every processor this script may use, and the
# program runs on the fastest; a run during which that processor lost its speed is made again (see
# timed). The benchmarks' results are not looked at for this. A game's main thread, where the tick
# and the frame run, keeps its processor busy.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${KORVEX_BENCH_REPS:-5}
jobs=${KORVEX_JOBS:-4}
filter=${KORVEX_BENCH_FILTER:-.}
probe=build/bench/bench/core_probe
processors=$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
# Sets pin to the command prefix that runs a program on the processor chosen for it, and chosen to
# what the report says of it (name, processor, the probe's time there, the slowest probe time).
pick_processor() {
  pin=()
  command -v taskset > /dev/null || return 0
  local best="" best_us="" slowest=0 c us
  if [[ -n ${KORVEX_BENCH_CORE:-} ]]; then
    best=$KORVEX_BENCH_CORE
    best_us=$(taskset -c "$best" "$probe")
    slowest=$best_us
  else
    for c in $processors; do
      us=$(taskset -c "$c" "$probe")
      if [[ -z $best_us ]] || ((us < best_us)); then best=$c best_us=$us; fi
      if ((us > slowest)); then slowest=$us; fi
    done
  fi
  pin=(taskset -c "$best")
  chosen="$1 $best $best_us $slowest"
  chosen_us=$best_us
}
# Runs a program ("$@": a function and its arguments) on the processor chosen for it, then the probe
# again there. A processor that lost more than a third of its speed during the run (the probe
# after takes over 1.5 times as long as before) was taken by other work for part of it, and the
# run timed that, not the code: it is listed in the report and made again on a newly chosen
# processor, at most twice (the third run is kept whatever the probe says). The benchmarks' own
# results are not looked at.
timed() {
  local name=$1 attempt after
  shift
  for attempt in 1 2 3; do
    pick_processor "$name"
    echo "running $name ($reps repetitions${pin:+, on processor ${pin[2]}})" >&2
    "$@"
    ((${#pin[@]})) || return 0
    after=$("${pin[@]}" "$probe")
    if ((after * 2 <= chosen_us * 3 || attempt == 3)); then
      echo "$chosen $after" >> "$out/processors.txt"
      return 0
    fi
    echo "$chosen $after" >> "$out/reruns.txt"
  done
}

bash tools/install-deps.sh
cmake --preset bench > /dev/null
cmake --build --preset bench -j "$jobs" --target korvex_benchmarks korvex-sim > build/bench-build.log 2>&1 ||
  { tail -40 build/bench-build.log; exit 1; }

out=build/bench/report
rm -rf "$out"
mkdir -p "$out"
{
  echo "date $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
  echo "cores $(nproc)"
  echo "compiler $(g++ --version | head -1)"
  echo "reps $reps"
  echo "commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
} > "$out/meta.txt"

# The 1-minute load average every 2 s while the benchmarks run.
(while true; do cut -d' ' -f1 /proc/loadavg >> "$out/load.txt"; sleep 2; done) &
sampler=$!
trap 'kill $sampler 2> /dev/null || true' EXIT

# Repetitions of 0.1 s: the machine's slow spells last a few tenths of a second, so most short
# repetitions miss them and the median is one that did; a long repetition takes a share of every
# spell into its mean. The image readers keep the default 0.5 s (one decode of a peer can take 0.2 s).
run_benchmark() {  # program name
  local min_time=()
  [[ $2 == bench_textures ]] || min_time=(--benchmark_min_time=0.1)
  "${pin[@]}" "$1" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_min_warmup_time=0.5 "${min_time[@]}" \
    --benchmark_out="$out/$2.json" --benchmark_out_format=json > /dev/null
}
for b in build/bench/bench/bench_*; do
  name=$(basename "$b")
  [[ $name =~ $filter ]] || continue
  timed "$name" run_benchmark "$b" "$name"
done

# The default scenario, with its pictures and without (the same scenario minus its picture lines),
# alternating so that both see the same load.
if [[ korvex-sim =~ $filter ]]; then
  sim=build/bench/tools/korvex-sim/korvex-sim
  grep -v '^[[:space:]]*picture[[:space:]]' sim/scenario/wardrobe.scn > "$out/wardrobe-no-pictures.scn"
  cp -r sim/scenario/fabrics "$out/"  # the files the scenario names, beside it
  seconds() {
    local start=$EPOCHREALTIME
    "${pin[@]}" "$sim" run "$1" --out "$out/sim-game" > /dev/null
    awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", e - s }'
  }
  run_sim() {
    rm -f "$out/sim.txt"
    for _ in $(seq "$reps"); do
      echo "pictures $(seconds sim/scenario/wardrobe.scn)" >> "$out/sim.txt"
      echo "plain $(seconds "$out/wardrobe-no-pictures.scn")" >> "$out/sim.txt"
    done
  }
  timed korvex-sim run_sim
fi

# Instruction counts of the steady tick, the steady frame and the largest rebuild under callgrind:
# what the wall times above say without the machine's load in them.
if command -v valgrind > /dev/null && [[ callgrind =~ $filter || $filter == . ]]; then
  echo "counting instructions (callgrind)" >&2
  count() {  # name program filter caller targets
    valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.$1" "build/bench/bench/$2" \
      --benchmark_filter="$3" --benchmark_min_time=0.2 > /dev/null 2>&1 &&
      python3 bench/callgrind_count.py "$out/callgrind.$1" "$1" "$4" "$5" >> "$out/instructions.txt"
  }
  count tick bench_tick 'BM_SteadyTick' BM_SteadyTick korvex_input_hook
  count frame-0-peds bench_frame 'BM_SteadyFrameBothTies/peds:0$' BM_SteadyFrameBothTies korvex_input_hook
  count frame-125-peds bench_frame 'BM_SteadyFrameBothTies/peds:125' BM_SteadyFrameBothTies korvex_input_hook
  for p in 0 6 7 8; do
    count "rebuild-$p" bench_mesh "BM_Rebuild/$p\$" BM_Rebuild neckties::fabric_for_preset,neckties::tie_glb
  done
fi

kill $sampler 2> /dev/null || true
python3 bench/report.py "$out" > "$out/report.md"
cat "$out/report.md"
