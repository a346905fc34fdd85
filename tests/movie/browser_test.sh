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
