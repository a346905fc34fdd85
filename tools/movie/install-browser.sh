#!/usr/bin/env bash
# Installs the real Flash player that the menu movie's tests and pictures run in: Debian's
# Chromium, and under build/browser npm's Ruffle, playwright-core and pngjs at the versions locked
# in tools/movie/player (npm's cache stays there too). Safe to run again: it installs only what
# is missing or what the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q 'install ok installed'; then
  echo "installing: chromium"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends chromium
fi
dir=build/browser
lock=tools/movie/player/package-lock.json
if [ ! -d "$dir/node_modules" ] || ! cmp -s "$lock" "$dir/package-lock.json"; then
  mkdir -p "$dir"
  cp tools/movie/player/package.json "$lock" "$dir/"
  npm ci --prefix "$dir" --cache "$(pwd)/$dir/npm-cache" --no-audit --no-fund --loglevel=error
fi
