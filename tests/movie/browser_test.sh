#!/usr/bin/env bash
# The menu movie in a real Flash player: installs Chromium and Ruffle if missing, then plays the
# checked-in movie through every case of movie_in_browser.js. Pictures: build/movie-test/.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/movie/install-browser.sh
out=build/movie-test
rm -rf "$out" && mkdir -p "$out"
/usr/bin/python3 tools/movie/make_menu.py --layout > "$out/layout.json"
/usr/bin/python3 tools/movie/make_menu.py --broken "$out/broken.gfx" >/dev/null
KORVEX_BROWSER_MODULES="$(pwd)/build/browser" \
  node tests/movie/movie_in_browser.js assets/movies/korvex_menu.gfx "$out/layout.json" assets/strings "$out" "$out/broken.gfx"

node tests/movie/menu_txt_test.js
# A run's menu.txt replayed: pictures per view, the menu over the frames, the sheet.
game=$out/replay
mkdir -p "$game/pictures"
cp tests/movie/fixtures/menu.txt "$game/"
printf 'f0\t0\nf1\t1\nf2\t3\nf3\t5\n' > "$game/pictures/frames.txt"
for f in f0 f1 f2 f3; do convert -size 640x360 'xc:#88aacc' "$game/pictures/$f.png"; done
bash tools/movie/menu_pictures.sh "$game" "$out/replay-sheet.png"
KORVEX_BROWSER_MODULES="$(pwd)/build/browser" node tests/movie/menu_pictures_check.js "$game" "$out/replay-sheet.png"
# A frame's name becomes a file name: one that is not a plain name is refused.
bad=$out/bad-frames
mkdir -p "$bad/pictures"
cp tests/movie/fixtures/menu.txt "$bad/"
printf '../escape\t1\n' > "$bad/pictures/frames.txt"
if bash tools/movie/menu_pictures.sh "$bad" "$out/bad-sheet.png" > "$bad/out.txt" 2>&1 ||
   ! grep -q 'not a plain file name' "$bad/out.txt"; then
  echo "a frame named ../escape was not refused:"; cat "$bad/out.txt"; exit 1
fi

# The main scenario end to end: its frames listed with the calls by then, the menu drawn over the
# one frame taken while the menu was open, and over no other.
run=$out/wardrobe
build/host/tools/korvex-sim/korvex-sim run sim/scenario/wardrobe.scn --out "$run" >/dev/null
bash tools/movie/menu_pictures.sh "$run" "$out/wardrobe-sheet.png"
frames=$(grep -c . "$run/pictures/frames.txt")
pictures=$(grep -c '^picture ' sim/scenario/wardrobe.scn)
overlays=$(cd "$run/pictures" && ls -- *+menu.png | tr '\n' ' ')
changed=$(compare -metric AE "$run/pictures/06-menu-dressed-the-npc.png" \
            "$run/pictures/06-menu-dressed-the-npc+menu.png" null: 2>&1 || true)
if [ "$frames" != "$pictures" ] || [ "$overlays" != "06-menu-dressed-the-npc+menu.png " ] ||
   ! [[ "$changed" =~ ^[0-9]+$ && "$changed" -gt 10000 ]]; then
  echo "the main scenario's menu pictures: $frames of $pictures frames listed, menu drawn over: $overlays," \
       "pixels the menu changed: $changed"
  exit 1
fi
echo "the main scenario's menu pictures: ok"

# Every page of the mod's menu, as menu.scn works them, drawn by the real movie without an error.
run=$out/menu
build/host/tools/korvex-sim/korvex-sim run sim/scenario/menu.scn --out "$run" >/dev/null
bash tools/movie/menu_pictures.sh "$run" "$out/menu-sheet.png" | tee "$out/menu.txt"
pages=$(grep -o 'of [0-9]* page(s)' "$out/menu.txt" | grep -o '[0-9]*')
[ "${pages:-0}" -ge 6 ] || { echo "menu.scn's views show ${pages:-no} pages, not the six"; exit 1; }
/usr/bin/python3 tests/movie/glyphs_cover.py assets/movies/korvex_menu.gfx "$out/menu/menu.txt" "$out/wardrobe/menu.txt"
