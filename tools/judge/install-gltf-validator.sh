#!/usr/bin/env bash
# Installs the Khronos glTF validator (npm package gltf-validator) into DIR/node_modules, once.
# DIR lies inside a build folder; node_modules is never committed.
#   install-gltf-validator.sh DIR
set -euo pipefail
dir=${1:?usage: install-gltf-validator.sh DIR}
version=2.0.0-dev.3.10
mkdir -p "$dir"
if [ -f "$dir/node_modules/gltf-validator/package.json" ] &&
   grep -q "\"version\": \"$version\"" "$dir/node_modules/gltf-validator/package.json"; then
  exit 0
fi
command -v npm >/dev/null 2>&1 || { echo "install-gltf-validator: npm is missing (tools/install-deps.sh installs it)" >&2; exit 1; }
npm install --no-audit --no-fund --no-save --prefix "$dir" "gltf-validator@$version" >&2
