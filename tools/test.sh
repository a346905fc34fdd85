#!/usr/bin/env bash
# Runs every test: the Linux build's unit and integration tests, the checks of the real DLL and
# the simulator under Wine, the sanitizer builds, and brief fuzzer runs.
#   KORVEX_JOBS=N      parallel build jobs (default: the machine's cores)
#   KORVEX_FUZZ_SECONDS=N  seconds per fuzzer (default 20; 0 skips the fuzz preset)
#   KORVEX_QUICK=1     only the host tests and the Wine checks
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${KORVEX_JOBS:-$(nproc)}
fuzz_seconds=${KORVEX_FUZZ_SECONDS:-20}

bash tools/install-deps.sh

step() { printf '\n=== %s\n' "$*"; }

step "host build and tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --test-dir build/host -j "$jobs" --output-on-failure

step "windows build: the DLL, the simulator, the scene service"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
win=build/windows
cp "$win/korvex_neckties.dll" "$win/tools/korvex-sim/"
[ -f "$win/default_emulator.dll" ] && cp "$win/default_emulator.dll" "$win/tools/korvex-sim/"

step "the DLL's imports, exports and link table"
python3 tools/check_dll.py "$win/korvex_neckties.dll"

step "the real DLL under Wine"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine "$win/tools/korvex-sim/korvex-dll-check.exe" "$root/build/windows/dll-check"
bash tools/compare_sim.sh

if [ "${KORVEX_QUICK:-0}" = 1 ]; then exit 0; fi

step "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/asan -j "$jobs" --output-on-failure

step "ThreadSanitizer: the threaded runtime tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target test_framework_runtime
TSAN_OPTIONS="halt_on_error=1" build/tsan/test_framework_runtime --gtest_filter='*Thread*:*Busy*:*Queue*:*Alternating*'

if [ "$fuzz_seconds" -gt 0 ]; then
  step "fuzzers, $fuzz_seconds s each"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
  for f in build/fuzz/*_fuzz; do
    name=$(basename "$f" _fuzz)
    corpus="build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    echo "--- $name"
    "$f" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' || true
    # A crash leaves a crash-* file and a non-zero status above; fail on either.
    if ls crash-* leak-* timeout-* >/dev/null 2>&1; then echo "fuzzer $name found a fault"; exit 1; fi
  done
fi
printf '\nall tests passed\n'
