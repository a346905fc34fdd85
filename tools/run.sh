#!/usr/bin/env bash
# The main job: builds the Linux simulator, plays the default scenario (or the one given) in the
# simulated game and shows what a player would see: the log, the notifications, pictures of the
# frames and the saved settings in out/game, and a contact sheet of the ties in out/sheet.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "${KORVEX_JOBS:-$(nproc)}" --target korvex-sim korvex-tie >/dev/null
mkdir -p out
# Without a scenario of your own, the evening with the tie mod in sim/scenario/wardrobe.scn.
own=$#
[ $# -gt 0 ] || set -- sim/scenario/wardrobe.scn
build/host/tools/korvex-sim/korvex-sim run "$@" --out out/game
# The menu as the player saw it: menu.txt replayed into the real menu movie (Ruffle in Chromium).
bash tools/movie/menu_pictures.sh out/game out/menu-sheet.png
# The main scenario opens two of the menu's six pages; sim/scenario/menu.scn visits every one, so
# without a scenario of your own its run (left in out/menu) makes the sheet of the pages.
if [ "$own" = 0 ] && [ -f sim/scenario/menu.scn ]; then
  if build/host/tools/korvex-sim/korvex-sim run sim/scenario/menu.scn --out out/menu >/dev/null; then
    bash tools/movie/menu_pictures.sh out/menu out/menu-sheet.png
  else
    echo "sim/scenario/menu.scn did not play as it expects: see out/menu/korvex.log"
  fi
fi
echo
echo "notifications the player saw (out/game/notifications.txt):"
sed 's/^/  /' out/game/notifications.txt
echo "pictures of the frames: out/game/pictures/"
ls out/game/pictures 2>/dev/null | sed 's/^/  /'
echo "saved presets: out/game/mods/korvex-neckties/settings.toml"
[ -f out/menu-sheet.png ] && echo "contact sheet of the menu's pages: out/menu-sheet.png"
[ -d out/menu/pictures ] && echo "every view of the menu, page by page: out/menu/pictures/"
if [ -x build/host/tools/korvex-tie/korvex-tie ]; then
  build/host/tools/korvex-tie/korvex-tie sheet --png out/sheet.png && echo "contact sheet of the eight ties: out/sheet.png"
fi
echo "game folder after the run: out/game"
