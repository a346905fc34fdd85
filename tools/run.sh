#!/usr/bin/env bash
# The main job: builds the Linux simulator, plays the default scenario (or the one given) in the
# simulated game and shows what a player would see: the log, and the files in out/game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "${KORVEX_JOBS:-$(nproc)}" --target korvex-sim korvex-tie >/dev/null
mkdir -p out
build/host/tools/korvex-sim/korvex-sim run "$@" --out out/game
if [ -x build/host/tools/korvex-tie/korvex-tie ]; then
  build/host/tools/korvex-tie/korvex-tie sheet --png out/sheet.png && echo "contact sheet of the eight ties: out/sheet.png"
fi
echo "game folder after the run: out/game"
