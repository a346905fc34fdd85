#!/usr/bin/env bash
# Plays scenarios with the Linux simulator (the library linked in) and with the Windows one (the
# real DLL under Wine) and checks that both leave the same log lines (timestamps aside, in every
# run's log) and the same files. Without arguments: the main scenario and the others that
# players' sessions are compared by (the menu, restart, a foreign game build, the wardrobe's faults,
# the menu's movie, a byte-exact embedded configuration, natives missing and crashing, the
# loader's locks failing, a bus lock held for good, the control-disabling command crashing).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  set -- sim/scenario/wardrobe.scn sim/scenario/menu.scn sim/scenario/examples/restart.scn \
    sim/scenario/examples/foreign_build.scn sim/scenario/examples/wardrobe_faults.scn \
    sim/scenario/examples/menu_movie.scn sim/scenario/examples/embedded_file.scn \
    sim/scenario/two-mods.scn sim/scenario/examples/native_faults.scn sim/scenario/ps-prompts.scn \
    sim/scenario/examples/lock_faults.scn sim/scenario/examples/npc_vanishes.scn \
    sim/scenario/examples/bus_lock.scn sim/scenario/examples/control_faults.scn
fi
if [ $# -gt 1 ]; then
  status=0
  for s in "$@"; do echo "== $s"; bash "$0" "$s" || status=1; done
  exit $status
fi
scenario=$1
out=build/compare/$(basename "$scenario" .scn)
rm -rf "$out"
mkdir -p "$out"
build/host/tools/korvex-sim/korvex-sim run "$scenario" --out "$out/linux" > "$out/linux.stdout"
wine build/windows/bin/korvex-sim.exe run "$scenario" --out "$out/windows" > "$out/windows.stdout" 2> "$out/windows.stderr"
cat "$out/windows.stderr" >&2
# Timestamps aside, as the simulator's own expectations read the log.
strip() { build/host/tools/korvex-sim/korvex-sim strip-log "$1"; }
status=0
# Every log: korvex.log, or with several mods one per mod in mods/.
for f in $(cd "$out/linux" && find . -name '*.log' | sort); do
  if ! diff <(strip "$out/linux/$f") <(strip "$out/windows/$f") > "$out/log.diff"; then
    echo "the logs differ ($f):"; cat "$out/log.diff"; status=1
  fi
done
# Every other file the runs leave must be the same bytes.
for f in $(cd "$out/linux" && find . -type f ! -name '*.log' ! -name calls.txt ! -path './pictures/*' | sort); do
  if ! cmp -s "$out/linux/$f" "$out/windows/$f"; then echo "files differ: $f"; status=1; fi
done
# Pictures: both runs draw them with the scene service's own code (linked in, and inside the real
# default_emulator.dll under Wine), so they must be the same PNG bytes. Both compilers rasterise
# with SSE2 single precision and no contraction; the only tolerance is for a step the Windows run
# had to skip (see its "skipped line N" messages): a picture taken after it may differ, and is
# listed.
first_skip=$(sed -n 's/^korvex-sim: skipped line \([0-9]*\):.*/\1/p' "$out/windows.stderr" | head -1)
pictures=0
while read -r line name; do
  [ -n "$name" ] || continue
  pictures=$((pictures + 1))
  a="$out/linux/pictures/$name.png" b="$out/windows/pictures/$name.png"
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then echo "picture missing: $name"; status=1; continue; fi
  cmp -s "$a" "$b" && continue
  if [ -n "$first_skip" ] && [ "$line" -gt "$first_skip" ]; then
    echo "picture $name differs after the step the Windows run skipped (line $first_skip)"
  else
    echo "pictures differ: $name"; status=1
  fi
done < <(awk '$1 == "picture" { print NR, $2 }' "$scenario")
[ $status = 0 ] && echo "linux and windows runs agree: $(cat $(find "$out/linux" -name '*.log') | wc -l) log lines, $(cd "$out/linux" && find . -type f | wc -l) files, $pictures pictures"
exit $status
