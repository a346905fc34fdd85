#!/usr/bin/env bash
# Pictures of the menu from a korvex-sim run: replays GAME_DIR/menu.txt into the menu movie in a
# real Flash player (installed on first use) and leaves the pictures in GAME_DIR/pictures/ and a
# contact sheet of the pages at SHEET.
#   bash tools/movie/menu_pictures.sh GAME_DIR SHEET.png
set -euo pipefail
cd "$(dirname "$0")/../.."
game=$1
sheet=$2
rm -f "$sheet"
if [ ! -f "$game/menu.txt" ]; then
  echo "menu pictures: $game/menu.txt is missing: no menu pictures"
  exit 0
fi
bash tools/movie/install-browser.sh
mkdir -p build/menu-pictures
/usr/bin/python3 tools/movie/make_menu.py --layout > build/menu-pictures/layout.json
KORVEX_BROWSER_MODULES="$(pwd)/build/browser" \
  node tools/movie/menu_pictures.js assets/movies/korvex_menu.gfx "$game" "$sheet" build/menu-pictures/layout.json
