#!/usr/bin/env bash
# scripts/with-display.sh started many times at once, half of the runs in a network namespace
# of their own, each run's client in yet another one (it reaches its server through the socket
# file, as the benchmarks' programs do): every run talks to the server it started.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=12
rounds=3

# In a mount namespace with a /tmp of its own and a network namespace of its own: these servers
# neither take nor replace the sockets and lock files of servers outside, nor those theirs. A
# checkout under /tmp is bound back in at its own path, reached through the folder the new
# /tmp does not hide from a shell already in it.
if [ -z "${WITH_DISPLAY_TEST_INNER:-}" ]; then
  if [ "$(id -u)" != 0 ] || ! unshare --mount --net true 2>/dev/null; then
    echo "SKIP: mount and network namespaces need root here"
    exit 77
  fi
  cd "$root"
  exec unshare --mount --net bash -c '
    set -e
    mount -t tmpfs tmpfs /tmp
    if [ ! -d "$1/tests" ]; then
      mkdir -p "$1"
      mount --no-canonicalize --bind . "$1"
    fi
    WITH_DISPLAY_TEST_INNER=1 exec bash "$1/tests/with_display_test.sh"' _ "$root"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset DISPLAY
# A bus address is set: no run starts a session bus of its own.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"

# The client of one run: marks the root window with its run's name, waits until every run of
# the round has marked its own, then writes its display and the mark it reads back. A watching
# connection stays open throughout: a server whose last client goes resets, marks and all.
cat > "$work/client.sh" <<'CLIENT'
set -euo pipefail
name="$1" marks="$2" runs="$3"
xprop -root -spy _WITH_DISPLAY_RUN > "$marks/$name.spy" 2>&1 &
spy=$!
trap 'kill $spy 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  [ -s "$marks/$name.spy" ] && break
  sleep 0.05
done
xprop -root -f _WITH_DISPLAY_RUN 8s -set _WITH_DISPLAY_RUN "$name"
touch "$marks/$name.marked"
for _ in $(seq 1 600); do
  [ "$(find "$marks" -name '*.marked' | wc -l)" -ge "$runs" ] && break
  sleep 0.05
done
echo "$DISPLAY $(xprop -root _WITH_DISPLAY_RUN)" > "$marks/$name.seen"
CLIENT

failures=0
for round in $(seq 1 "$rounds"); do
  marks="$work/round-$round"
  mkdir -p "$marks"
  pids=()
  for i in $(seq 1 "$runs"); do
    client=(unshare --net bash "$work/client.sh" "run$i" "$marks" "$runs")
    if [ $((i % 2)) = 0 ]; then
      unshare --net bash "$root/scripts/with-display.sh" "${client[@]}" >"$marks/run$i.out" 2>&1 &
    else
      bash "$root/scripts/with-display.sh" "${client[@]}" >"$marks/run$i.out" 2>&1 &
    fi
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || true; done
  displays=()
  for i in $(seq 1 "$runs"); do
    seen="$(cat "$marks/run$i.seen" 2>/dev/null || true)"
    if [ "${seen#* }" != '_WITH_DISPLAY_RUN(STRING) = "run'"$i"'"' ]; then
      echo "FAIL round $round run$i: saw '${seen}'; its output: $(cat "$marks/run$i.out"); its watch: $(cat "$marks/run$i.spy" 2>/dev/null)"
      failures=1
    fi
    displays+=("${seen%% *}")
  done
  shared="$(printf '%s\n' "${displays[@]}" | sort | uniq -d | tr '\n' ' ')"
  if [ -n "$shared" ]; then
    echo "FAIL round $round: displays given to more than one run: $shared"
    failures=1
  fi
done
[ "$failures" = 0 ] && echo "PASS $rounds rounds of $runs runs started at once"
exit "$failures"
