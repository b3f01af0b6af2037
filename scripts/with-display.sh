#!/usr/bin/env bash
# Runs a command with a display: the current one, or a private Xvfb started for it.
set -euo pipefail
# One private session bus for everything started here, ended with it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- bash "$0" "$@"
fi
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$@"
fi

fifo="$(mktemp -u)"
mkfifo "$fifo"
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT

# Starts Xvfb on display number $1: true once it said it accepts clients, false when it ended
# first. With an explicit number the server takes that number's lock file before it makes its
# sockets, so a number another server holds fails cleanly, whichever network namespace that
# server runs in. Letting the server choose (-displayfd alone) only sees the servers of its own
# namespace, and would replace another one's socket file.
start_on() {
  Xvfb ":$1" -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local said=""
  if read -r -t 30 said <"$fifo" && [ "$said" = "$1" ]; then return 0; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  return 1
}

# A random number far above those that servers choosing their own take (they count up from 0),
# without a lock or socket file; another one when a server took it first.
n=""
for _ in $(seq 1 20); do
  candidate=$((1000 + RANDOM % 30000))
  [ -e "/tmp/.X$candidate-lock" ] || [ -e "/tmp/.X11-unix/X$candidate" ] && continue
  if start_on "$candidate"; then
    n="$candidate"
    break
  fi
done
if [ -z "$n" ]; then
  echo "with-display: no private Xvfb could start" >&2
  exit 1
fi
# No probe of the server here: a probe that ends leaves it without clients, and a server
# resetting then drops a client that connects at that moment (the command's first).
export DISPLAY=":$n"
"$@"
