#!/usr/bin/env bash
# Builds tie_bytes_hash.cpp with the tie sources by g++ (-O2 and -O0), clang++ and the mingw-w64
# cross compiler (run under Wine) and checks that all print the same hash of 2560 GLB files.
#   compare-tie-bytes.sh [WORK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$root/build/tie-bytes}
mkdir -p "$work"
srcs=("$root/tools/judge/tie_bytes_hash.cpp" "$root/mod/src/config/preset.cpp" "$root/mod/src/mesh/fabric.cpp"
      "$root/mod/src/mesh/tie_mesh.cpp" "$root/mod/src/mesh/glb.cpp" "$root/mod/src/mesh/tie_glb.cpp")
flags=(-std=gnu++20 -I"$root" -ffp-contract=off -fno-fast-math)
declare -A got
g++ "${flags[@]}" -O2 "${srcs[@]}" -o "$work/gcc_o2" && got[gcc-O2]=$("$work/gcc_o2")
g++ "${flags[@]}" -O0 "${srcs[@]}" -o "$work/gcc_o0" && got[gcc-O0]=$("$work/gcc_o0")
if command -v clang++ >/dev/null; then clang++ "${flags[@]}" -O2 "${srcs[@]}" -o "$work/clang_o2" && got[clang-O2]=$("$work/clang_o2"); fi
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null; then
  x86_64-w64-mingw32-g++ "${flags[@]}" -O2 -static "${srcs[@]}" -o "$work/mingw_o2.exe"
  got[mingw-O2-wine]=$(WINEDEBUG=-all wine "$work/mingw_o2.exe" 2>/dev/null | tr -d '\r')
fi
first=""
status=0
for k in "${!got[@]}"; do
  echo "$k ${got[$k]}"
  [ -z "$first" ] && first=${got[$k]}
  [ "${got[$k]}" = "$first" ] || status=1
done
[ $status = 0 ] && echo "same bytes in every build" || echo "BUILDS DIFFER"
exit $status
