#!/usr/bin/env bash
# Plays scenarios with the Linux simulator (the library linked in) and with the Windows one (the
# real DLL under Wine) and checks that both leave the same log lines (timestamps aside, in every
# run's log) and the same files. Without arguments: the main scenario and the others that
# players' sessions are compared by (the menu, restart, a foreign game build, the wardrobe's faults).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
  set -- sim/scenario/wardrobe.scn sim/scenario/menu.scn sim/scenario/examples/restart.scn \
    sim/scenario/examples/foreign_build.scn sim/scenario/examples/wardrobe_faults.scn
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
wine build/windows/bin/korvex-sim.exe run "$scenario" --out "$out/windows" > "$out/windows.stdout"
# Timestamps aside.
strip() { sed -e 's/^\[ *[0-9]*\.[0-9]*\] //' -e 's/\r$//' "$1"; }
status=0
for f in $(cd "$out/linux" && ls *.log); do
  if ! diff <(strip "$out/linux/$f") <(strip "$out/windows/$f") > "$out/log.diff"; then
    echo "the logs differ ($f):"; cat "$out/log.diff"; status=1
  fi
done
# Pictures are drawn only by the Linux run.
for f in $(cd "$out/linux" && find . -type f ! -name '*.log' ! -name calls.txt ! -path './pictures/*' | sort); do
  if ! cmp -s "$out/linux/$f" "$out/windows/$f"; then echo "files differ: $f"; status=1; fi
done
[ $status = 0 ] && echo "linux and windows runs agree: $(strip "$out/linux/korvex.log" | wc -l) log lines, $(cd "$out/linux" && find . -type f | wc -l) files"
exit $status
