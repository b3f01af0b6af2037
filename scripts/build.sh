#!/usr/bin/env bash
# Configures and builds one build folder: build.sh <folder> [cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
# A compiler cache where one is installed: a second build of the same sources, in any clone,
# compiles only what changed.
launcher=()
cache_dir="$(ccache --get-config cache_dir 2>/dev/null || true)"
if [ -n "$cache_dir" ] && mkdir -p "$cache_dir" 2>/dev/null && [ -w "$cache_dir" ]; then
  export CCACHE_BASEDIR="$root"
  # Debug info would otherwise put the build folder into every hash, and no other clone would hit.
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]+"${launcher[@]}"}" "$@"
fi
cmake --build "$dir" --parallel "$(nproc)"
