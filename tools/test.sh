#!/usr/bin/env bash
# Runs every test: the Linux build's unit and integration tests and example scenarios, the
# checks of the real DLL and the simulator under Wine, the sanitizer builds, and brief fuzzer
# runs. Every stage runs even when an earlier one failed; the exit status is non-zero if any did.
#   KORVEX_JOBS=N          parallel build jobs (default: the machine's cores)
#   KORVEX_FUZZ_SECONDS=N  seconds per fuzzer (default 15; 0 skips the fuzz preset)
#   KORVEX_QUICK=1         only the host tests and the Wine checks
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${KORVEX_JOBS:-$(nproc)}
fuzz_seconds=${KORVEX_FUZZ_SECONDS:-15}

bash tools/install-deps.sh || exit 1

failed=()
stage() {
  local name=$1
  shift
  printf '\n=== %s\n' "$name"
  local start=$SECONDS
  if "$@"; then
    printf -- '--- %s: ok (%d s)\n' "$name" $((SECONDS - start))
    return 0
  fi
  printf -- '--- %s: FAILED (%d s)\n' "$name" $((SECONDS - start))
  failed+=("$name")
  return 1
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs" "${@:2}"; }

host_tests() { ctest --test-dir build/host -j "$jobs" --output-on-failure; }


export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

dll_check() { wine build/windows/bin/korvex-dll-check.exe "$root/build/windows/dll-check"; }

asan_tests() { ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan -j "$jobs" --output-on-failure; }

# Every test under TSan except the cases tests/tsan_skips.txt names (each with why it cannot run
# there); the skipped patterns are printed so that nothing is left out silently.
tsan_tests() {
  local skips
  skips=$(grep -v '^#' tests/tsan_skips.txt | awk 'NF { print $1 }' | paste -sd: -)
  echo "skipped under TSan: ${skips:-nothing}"
  GTEST_FILTER="-${skips}" TSAN_OPTIONS="halt_on_error=1" \
    ctest --test-dir build/tsan -j "$jobs" --output-on-failure
}

# The image readers' fuzzers take inputs up to 64 KiB (a whole small picture with its chunks);
# the others keep libFuzzer's default length.
fuzz_max_len() {
  case $1 in
    png | jpeg | bmp | tga | texture_chooser) echo "-max_len=65536" ;;
  esac
}

# One fuzzer: its own work folder, seeded from fuzz/corpus/NAME; prints one line, or the tail of
# its log on a fault.
fuzz_one() {
  local f=$1 name work
  name=$(basename "$f" _fuzz)
  work="build/fuzz/work-$name"
  rm -rf "$work" && mkdir -p "$work/corpus"
  local seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  if (cd "$work" && "$root/$f" -max_total_time="$fuzz_seconds" $(fuzz_max_len "$name") -print_final_stats=1 corpus "${seeds[@]}" \
        > log.txt 2>&1); then
    echo "$name: $(grep -o 'number_of_executed_units: [0-9]*' "$work/log.txt") executions, no fault"
  else
    echo "$name: FAULT"; tail -30 "$work/log.txt"; return 1
  fi
}

# The fuzzers run as many at a time as there are build jobs, each for its whole time; their
# lines are printed in order once all have finished.
fuzz_all() {
  local status=0 pids=() outs=() f i
  for f in build/fuzz/*_fuzz; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    local out
    out=$(mktemp)
    fuzz_one "$f" > "$out" 2>&1 &
    pids+=($!) outs+=("$out")
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" 2>/dev/null
    # The status comes from the fuzzer's own line: a job already reaped by wait -n has none left.
    grep -q "executions, no fault$" "${outs[$i]}" || status=1
    cat "${outs[$i]}"; rm -f "${outs[$i]}"
  done
  return $status
}

stage "host build" build host && stage "host tests" host_tests
# The menu movie is generated; the checked-in file must be what the generator writes.
stage "menu movie regenerates byte for byte" \
  /usr/bin/python3 tools/movie/make_menu.py --check assets/movies/korvex_menu.gfx
stage "menu movie file and generator tests" \
  /usr/bin/python3 -m unittest discover -s tests/movie -p 'test_*.py'
if stage "windows build" build windows; then
  stage "DLL imports, exports and link table" python3 tools/check_dll.py build/windows/bin/korvex_neckties.dll
  stage "the sample mod's DLL imports nothing either" python3 tools/check_dll.py build/windows/bin/korvex_sample.dll
  stage "the PlayStation prompts sample's DLL imports nothing either" \
    python3 tools/check_dll.py build/windows/bin/korvex_ps_button_prompts.dll
  stage "the real DLL under Wine" dll_check
  stage "Linux and Windows simulators agree" bash tools/compare_sim.sh
  stage "tie bytes alike in every compiler's build" bash tools/judge/compare-tie-bytes.sh
fi
if [ "${KORVEX_QUICK:-0}" != 1 ]; then
  stage "menu movie in a real Flash player (Ruffle in Chromium)" bash tests/movie/browser_test.sh
  stage "asan build" build asan && stage "asan tests" asan_tests
  stage "tsan build" build tsan && stage "tsan tests" tsan_tests
  if [ "$fuzz_seconds" -gt 0 ]; then
    stage "fuzz build" build fuzz && stage "fuzzers, $fuzz_seconds s each" fuzz_all
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf '\nFAILED stages: %s\n' "${failed[*]}"
  exit 1
fi
printf '\nall tests passed\n'
