#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build" -DTAVRIX_BUILD_TESTS=OFF -DTAVRIX_BUILD_BENCH=OFF
exec bash "$root/scripts/with-display.sh" "$root/build/src/tavrix" "$@"
