#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project, group by group: one
# line per group on the terminal, apt's own output in build/install-deps.log. Safe to run again:
# it only installs packages that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/install-deps.log

groups=(
  "build tools|cmake ninja-build g++ clang lld llvm libclang-rt-14-dev python3"
  "cross compiler and Wine|g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64"
  "test and benchmark libraries|libgtest-dev libgmock-dev libbenchmark-dev"
  "image and scene libraries|zlib1g-dev libpng-dev libspng-dev libjpeg62-turbo-dev libstb-dev libtinygltf-dev nlohmann-json3-dev"
  "image tools|imagemagick"
  "menu movie generator|python3-fonttools fonts-dejavu-core unicode-data"
)
# Node.js and npm may come from outside Debian (its npm conflicts with them): installed only when absent.
command -v npm >/dev/null 2>&1 || groups+=("Node.js and npm|nodejs npm")

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
updated=0
status=0
for group in "${groups[@]}"; do
  name=${group%%|*}
  read -r -a pkgs <<< "${group#*|}"
  missing=()
  for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "deps: $name: present"
    continue
  fi
  printf 'deps: %s: installing %s ... ' "$name" "${missing[*]}"
  {
    echo "=== $(date -u +%FT%TZ) $name: ${missing[*]}"
    if [ $updated = 0 ]; then $SUDO apt-get update; fi
  } >> "$log" 2>&1 && updated=1
  if DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}" >> "$log" 2>&1; then
    echo "done"
  else
    echo "FAILED (apt's output: $log)"
    tail -5 "$log" | sed 's/^/  /'
    status=1
  fi
done
exit $status
