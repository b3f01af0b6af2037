#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time) of one NVRAM installation by the install
# runner, for a source of the largest size copied (16 MiB) and for one of 256 MiB (refused).
#
#   bench/nvram-memory.sh <build folder> [more build folders to compare]
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/VPinMAME/nvram"
printf 'MZ' >"$work/VPinMAME/Setup64.exe"
for build in "$@"; do
  runner="$(cd "$build" && pwd)/tests/fakes/install_runner/tavrix_install_runner"
  echo "== $build"
  for mib in 16 256; do
    head -c "$((mib << 20))" /dev/urandom >"$work/source.nv"
    rm -f "$work/VPinMAME/nvram/afm.nv"
    answer="$(/usr/bin/time -f '%M' -o "$work/peak" "$runner" nvram "$work/source.nv" "$work/VPinMAME/Setup64.exe" afm || true)"
    printf '%4d MiB source: peak %6d KiB, answer: %s\n' "$mib" "$(tail -1 "$work/peak")" "$answer"
  done
done
