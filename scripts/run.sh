#!/usr/bin/env bash
# Installs what is missing, builds the program and the fakes of its development world, then
# starts the world on loopback and the program against it: run.sh [--fresh] [program args...]
# The world's data lives in .run-world; --fresh empties it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
fresh=()
if [ "${1:-}" = "--fresh" ]; then
  fresh=(--fresh)
  shift
fi
bash "$root/scripts/setup.sh"
build="$root/build"
# The test tree is configured for the fakes' targets; only those and the program are built.
if ! grep -qs '^TAVRIX_BUILD_TESTS:BOOL=ON$' "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVRIX_BUILD_TESTS=ON -DTAVRIX_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target tavrix tavrix_fake_vpx tavrix_pe_file
world="$root/.run-world"
exec bash "$root/scripts/with-display.sh" bash "$root/scripts/run-in-world.sh" "$build" "$world" "${fresh[@]}" -- "$@"
