#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project: the cross compiler,
# wine, clang/lld, test and benchmark libraries, image tools. Safe to run again: it only installs
# packages that are missing.
set -euo pipefail
pkgs=(
  cmake ninja-build g++ clang lld llvm libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  wine wine64
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libpng-dev libspng-dev libjpeg62-turbo-dev libstb-dev libtinygltf-dev nlohmann-json3-dev
  imagemagick python3
  # the menu movie's generator: its font and the font reader
  python3-fonttools fonts-dejavu-core
  unicode-data
)
# Node.js and npm may come from outside Debian (its npm conflicts with them): install only when absent.
command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
