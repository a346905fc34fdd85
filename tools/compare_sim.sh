#!/usr/bin/env bash
# Plays the default scenario with the Linux simulator (the library linked in) and with the
# Windows one (the real DLL under Wine) and checks that both leave the same log lines
# (timestamps aside) and the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/compare
rm -rf "$out"
mkdir -p "$out"
scenario=${1:-sim/scenario/wardrobe.scn}
build/host/tools/korvex-sim/korvex-sim run "$scenario" --out "$out/linux" > "$out/linux.stdout"
wine build/windows/tools/korvex-sim/korvex-sim.exe run "$scenario" --out "$out/windows" > "$out/windows.stdout"
# Timestamps aside.
strip() { sed -e 's/^\[ *[0-9]*\.[0-9]*\] //' -e 's/\r$//' "$1"; }
status=0
if ! diff <(strip "$out/linux/korvex.log") <(strip "$out/windows/korvex.log") > "$out/log.diff"; then
  echo "the logs differ:"; cat "$out/log.diff"; status=1
fi
# Pictures are drawn only by the Linux run, and only it can dress the NPC (slot 49): that takes the
# menu's command, which the DLL offers to no one outside.
for f in $(cd "$out/linux" && find . -type f ! -name korvex.log ! -name calls.txt ! -path './pictures/*' ! -name slot-49.glb | sort); do
  if ! cmp -s "$out/linux/$f" "$out/windows/$f"; then echo "files differ: $f"; status=1; fi
done
[ $status = 0 ] && echo "linux and windows runs agree: $(strip "$out/linux/korvex.log" | wc -l) log lines, $(cd "$out/linux" && find . -type f | wc -l) files"
exit $status
