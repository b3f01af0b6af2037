#!/usr/bin/env bash
# Starts the development world, then the program against it with its HOME and XDG folders
# inside the world's data folder; the world ends with the program (or Ctrl-C).
#   run-in-world.sh <build folder> <world folder> [--fresh] -- [program args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
world="$2"
shift 2
fresh=()
if [ "${1:-}" = "--fresh" ]; then
  fresh=(--fresh)
  shift
fi
[ "${1:-}" = "--" ] && shift
# The world's events, one JSON line each.
log="$(mktemp)"

world_pid=""
cleanup() {
  if [ -n "$world_pid" ] && kill -0 "$world_pid" 2>/dev/null; then
    kill -TERM "$world_pid" 2>/dev/null || true
    wait "$world_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

node "$root/e2e/dev-world/main.mjs" --data "$world" --build "$build" "${fresh[@]}" >>"$log" &
world_pid=$!
# Building the packages takes a few seconds.
for _ in $(seq 1 1200); do
  grep -qs '"event":"ready"' "$log" && break
  if ! kill -0 "$world_pid" 2>/dev/null; then
    wait "$world_pid" || true
    world_pid=""
    exit 1
  fi
  sleep 0.1
done
if ! grep -qs '"event":"ready"' "$log"; then
  echo "run: the development world did not start within two minutes" >&2
  exit 1
fi
echo "run: the development world is up; demo VPX folder: $world/VPX"

# The program runs in the world's program folder (see e2e/dev-world/world.mjs).
x_authority="${XAUTHORITY:-$HOME/.Xauthority}"
[ -f "$x_authority" ] && export XAUTHORITY="$x_authority"
cd "$world/program"
status=0
env HOME="$world/home" XDG_CONFIG_HOME="$world/config" XDG_DATA_HOME="$world/data" \
  XDG_CACHE_HOME="$world/cache" XDG_RUNTIME_DIR="$world/runtime" TMPDIR="$world/tmp" \
  GDK_BACKEND=x11 "$build/src/tavrix" "$@" || status=$?
exit "$status"
