#!/usr/bin/env bash
# Runs the hand-run benchmarks and prints their figures.
#   bench/run.sh bridge|ramdump|startup|memory|idle|lists|click|start|news|markdown|all [--build DIR] [--runs N] [--no-build] [--before PROGRAM]
# Each program runs under a display (a private Xvfb when none is usable), on a private session
# bus, with fresh HOME and XDG folders that are removed afterwards.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
usage() {
  sed -n '2,3p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

what="${1:-}"
[ -n "$what" ] || usage
shift
build="$root/build"
runs=""
before=""
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "${2:?}" && pwd)"; shift 2 ;;
    --runs) runs="${2:?}"; shift 2 ;;
    --no-build) do_build=0; shift ;;
    --before) before="$(realpath "${2:?}")"; shift 2 ;;
    *) usage ;;
  esac
done
case "$what" in bridge | ramdump | startup | memory | idle | lists | click | start | news | markdown | all) ;; *) usage ;; esac

# The Markdown pipeline needs neither a build nor a display.
if [ "$what" = markdown ]; then
  cd "$root/bench/markdown"
  [ -d node_modules/markdown-it ] || npm ci --no-audit --no-fund --loglevel=error >&2
  exec node markdown.mjs ${runs:+--runs "$runs"}
fi

# Under a display from here on; the inner call skips the build.
if [ -z "${TAVRIX_BENCH_INNER:-}" ]; then
  if [ "$do_build" = 1 ]; then
    if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
      echo "no build in $build; configure one first, e.g.:" >&2
      echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_BUILD_TESTS=OFF" >&2
      exit 1
    fi
    targets=()
    case "$what" in
      bridge) targets=(tavrix_bridge_bench) ;;
      ramdump) targets=(tavrix_ramdump_bench) ;;
      startup | memory | idle | click | start | lists) targets=(tavrix tavrix_webkit_baseline) ;;
      news) targets=(tavrix) ;;
      all) targets=(tavrix tavrix_webkit_baseline tavrix_bridge_bench) ;;
    esac
    # The signed-in state's development world runs the build's fakes.
    if [ "$what" != bridge ] && [ "$what" != ramdump ] && grep -q '^TAVRIX_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
      targets+=(tavrix_fake_vpx tavrix_pe_file)
    fi
    cmake --build "$build" --target "${targets[@]}" >&2
  fi
  args=("$what" --build "$build")
  [ -n "$runs" ] && args+=(--runs "$runs")
  [ -n "$before" ] && args+=(--before "$before")
  TAVRIX_BENCH_INNER=1 exec bash "$root/scripts/with-display.sh" bash "$0" "${args[@]}"
fi

program="$build/src/tavrix"
bridge_program="$build/bench/bridge_app/tavrix_bridge_bench"
ramdump_program="$build/bench/ramdump_app/tavrix_ramdump_bench"
baseline_program="$build/bench/webkit_baseline/tavrix_webkit_baseline"
program_title="Tavrix"
baseline_title="WebKit baseline"
poll_seconds=0.005
visible_timeout_s="${TAVRIX_BENCH_VISIBLE_S:-60}"
bridge_timeout_s=600

work="$(mktemp -d /tmp/tavrix-bench-XXXXXX)"
bus_pid=""
child_pid=""

# Children of a process, recursively, from /proc.
descendants() {
  local -a queue=("$1")
  local -A parent_of=()
  local stat pid rest ppid
  for stat in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null <"$stat" || continue
    pid="${rest%% *}"
    rest="${rest##*) }"
    read -r _ ppid _ <<<"$rest"
    parent_of[$pid]="$ppid"
  done
  while [ ${#queue[@]} -gt 0 ]; do
    local current="${queue[0]}"
    queue=("${queue[@]:1}")
    for pid in "${!parent_of[@]}"; do
      if [ "${parent_of[$pid]}" = "$current" ]; then
        echo "$pid"
        queue+=("$pid")
      fi
    done
  done
}

# Members of a process group that are still running (zombies left out).
group_members() {
  local stat rest pid state pgid
  for stat in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null <"$stat" || continue
    pid="${rest%% *}"
    rest="${rest##*) }"
    read -r state _ pgid _ <<<"$rest"
    [ "$pgid" = "$1" ] && [ "$state" != Z ] && echo "$pid"
  done
  return 0
}

stop_child() {
  [ -n "$child_pid" ] || return 0
  kill -TERM -- "-$child_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    [ -z "$(group_members "$child_pid")" ] && break
    sleep 0.02
  done
  kill -KILL -- "-$child_pid" 2>/dev/null || true
  wait "$child_pid" 2>/dev/null || true
  child_pid=""
}

cleanup() {
  stop_child
  stop_world
  if [ -n "$bus_pid" ]; then
    # The bus leads a process group of its own and the services it starts stay in it, though
    # not as its children (the accessibility bus's launcher is a child of init).
    kill -TERM -- "-$bus_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A private session bus, as a desktop session would have.
# Its services keep their files in the run's own folders, not in the caller's HOME: the
# accessibility bus's launcher names its socket after the display alone (~/.cache/at-spi/bus_N),
# a name that every run on that display number shares.
start_bus() {
  local lines folders="$work/bus"
  mkdir -p "$folders/config" "$folders/data" "$folders/cache"
  mkdir -m 0700 "$folders/run"
  lines="$(HOME="$folders" XDG_CONFIG_HOME="$folders/config" XDG_DATA_HOME="$folders/data" \
    XDG_CACHE_HOME="$folders/cache" XDG_RUNTIME_DIR="$folders/run" \
    dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$lines")"
  export DBUS_SESSION_BUS_ADDRESS
  bus_pid="$(sed -n 2p <<<"$lines")"
}

# A fresh HOME with its XDG folders; prints its path.
fresh_home() {
  local home
  home="$(mktemp -d "$work/home-XXXXXX")"
  mkdir -p "$home/config" "$home/data" "$home/cache"
  mkdir -m 0700 "$home/run"
  echo "$home"
}

# Starts a program in its own process group with a fresh home; sets child_pid. Once the
# development world runs, every program starts in its network namespace and program folder (VPX's
# link resolves there), the baseline too, so that both sides pay the same.
spawn() {
  local home="$1"
  shift
  local -a enter=()
  local folder="$PWD"
  if [ -n "$world_pid" ]; then
    enter=(nsenter "--net=/proc/$world_pid/ns/net" --)
    folder="$world_program_folder"
  fi
  (
    cd "$folder" || exit 1
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
      XDG_RUNTIME_DIR="$home/run" NO_AT_BRIDGE=1 TZ=UTC \
      exec "${enter[@]}" setsid "$@" >"$home/stdout.log" 2>"$home/stderr.log" </dev/null
  ) &
  child_pid=$!
}

# The time in microseconds, without a process per reading.
now_us() { echo "${EPOCHREALTIME//[!0-9]/}"; }

# The started program itself is still running (not ended, not a zombie).
alive() {
  local rest
  read -r rest 2>/dev/null <"/proc/$child_pid/stat" || return 1
  rest="${rest##*) }"
  [ "${rest%% *}" != Z ]
}

# Runs "${@:4}" every $3 seconds until it succeeds; fails, saying what did not happen ($2), once
# the program ends or $1 seconds have passed.
poll_until() {
  local timeout_s="$1" what="$2" every="$3" deadline_us
  shift 3
  deadline_us=$(($(now_us) + timeout_s * 1000000))
  until "$@"; do
    if ! alive; then
      echo "the program ended before $what" >&2
      return 1
    fi
    if [ "$(now_us)" -gt "$deadline_us" ]; then
      echo "not within ${timeout_s}s: $what" >&2
      return 1
    fi
    sleep "$every"
  done
}

# xdotool's own errors (an X error ends it: a window that goes while it looks) go to a file that
# each start empties, for the report of a start that missed.
search_errors="$work/window-search.err"
window_shown() { xdotool search --all --onlyvisible --pid "$child_pid" --name "^${1}\$" >/dev/null 2>>"$search_errors"; }

# Waits until the program's window with exactly this title is viewable; prints the ms since start_us.
wait_visible() {
  local start_us="$1" title="$2" end_us
  poll_until "$visible_timeout_s" "its window showed" "$poll_seconds" window_shown "$title" || return 1
  end_us="${EPOCHREALTIME//[!0-9]/}"
  printf '%d.%d\n' $(((end_us - start_us) / 1000)) $((((end_us - start_us) % 1000) / 100))
}

show_stderr() {
  if [ -s "$1/stderr.log" ]; then tail -n 20 "$1/stderr.log" >&2; fi
}

# median and max of numbers, one a line.
median_of() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
max_of() { sort -g | tail -n 1; }
min_of() { sort -g | head -n 1; }

bench_bridge() {
  local n="${runs:-1}" home report
  [ -x "$bridge_program" ] || { echo "missing $bridge_program" >&2; return 1; }
  echo "== bridge round trip (${TAVRIX_BENCH_CALLS:-10000} sequential calls after ${TAVRIX_BENCH_WARMUP:-300} warm-up, per command)"
  for run in $(seq 1 "$n"); do
    home="$(fresh_home)"
    report="$home/report.json"
    TAVRIX_BENCH_REPORT="$report" spawn "$home" "$bridge_program"
    local code=0 deadline_us=$(($(now_us) + bridge_timeout_s * 1000000))
    while alive && [ "$(now_us)" -le "$deadline_us" ]; do sleep 0.1; done
    if alive; then
      echo "run $run: no report after ${bridge_timeout_s}s" >&2
      stop_child
      return 1
    fi
    wait "$child_pid" || code=$?
    # Web processes that outlive the program go with its group.
    stop_child
    if [ "$code" != 0 ] || [ ! -s "$report" ]; then
      echo "run $run failed (exit $code)" >&2
      [ -s "$report" ] && cat "$report" >&2
      show_stderr "$home"
      return 1
    fi
    echo "run $run (page clock step $(jq -r '.timerStepMs | . * 1000 | round / 1000' "$report") ms):"
    jq -r '
      def f: . * 1000 | round / 1000;
      ["ping", "echo"][] as $c
      | "  \($c)  page:   median \(.[$c].medianMs | f) ms  p99 \(.[$c].p99Ms | f) ms  mean \(.[$c].meanMs | f) ms  total \(.[$c].totalMs | f) ms  (\(.[$c].callsPerSecond | round) calls/s)",
        "  \($c)  native: median \(.nativeCycles[$c].medianUs / 1000 | f) ms  p99 \(.nativeCycles[$c].p99Us / 1000 | f) ms  mean \(.nativeCycles[$c].meanUs / 1000 | f) ms  total \(.nativeCycles[$c].totalMs | f) ms  max \(.nativeCycles[$c].maxUs / 1000 | f) ms"
    ' "$report"
  done
}

# RAM snapshots from the emulator socket to the page's upload call; the program prints its figures.
# With --before, the ramdump program of that program's build runs too: before, after, before, after.
ramdump_once() {
  local program="$1" home code=0
  home="$(fresh_home)"
  TAVRIX_BENCH_RUNS="${runs:-10}" spawn "$home" "$program"
  local deadline_us=$(($(now_us) + bridge_timeout_s * 1000000))
  while alive && [ "$(now_us)" -le "$deadline_us" ]; do sleep 0.1; done
  if alive; then
    echo "no end after ${bridge_timeout_s}s" >&2
    stop_child
    return 1
  fi
  wait "$child_pid" || code=$?
  stop_child
  cat "$home/stdout.log" 2>/dev/null || true
  if [ "$code" != 0 ]; then
    echo "failed (exit $code)" >&2
    show_stderr "$home"
    return 1
  fi
}

bench_ramdump() {
  [ -x "$ramdump_program" ] || { echo "missing $ramdump_program" >&2; return 1; }
  echo "== RAM snapshot, whole path (${runs:-10} runs per size)"
  if [ -z "$before" ]; then
    ramdump_once "$ramdump_program"
    return
  fi
  local before_program
  before_program="$(dirname "$(dirname "$before")")/bench/ramdump_app/tavrix_ramdump_bench"
  [ -x "$before_program" ] || { echo "missing $before_program" >&2; return 1; }
  for round in 1 2; do
    echo "-- round $round, before: $before_program"
    ramdump_once "$before_program" || return 1
    echo "-- round $round, after: $ramdump_program"
    ramdump_once "$ramdump_program" || return 1
  done
}

# The development world in a network namespace of its own (it serves the build's fixed ports):
# the first run meets the service as a new player does, and the signed-in state starts from one
# profile seeded as the program's store writes app.json, used by every start as a player's
# profile is.
world_pid=""
world_program_folder=""
player_home=""
world_log="$work/world.log"
world_ready_s=120
home_timeout_s=60

start_world() {
  [ -z "$world_pid" ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "start-up and memory need root: they make a network namespace for the development world" >&2
    return 1
  fi
  local fake
  for fake in "$build/tests/fakes/fake_vpx/fake_vpx" "$build/tests/fakes/pe_file/pe_file"; do
    [ -x "$fake" ] || {
      echo "missing $fake: the development world needs the fakes, configure $build with -DTAVRIX_BUILD_TESTS=ON" >&2
      return 1
    }
  done
  local identifier settings="$work/player-app.json"
  identifier="$(jq -r .identifier "$root/build-settings.json")"
  unshare --net bash -c 'ip link set lo up && exec "$@"' world \
    node "$root/bench/signed_in/world.mjs" --build "$build" --data "$work/world" --settings "$settings" \
    >"$world_log" 2>"$work/world.err" </dev/null &
  world_pid=$!
  local deadline_us=$(($(now_us) + world_ready_s * 1000000))
  until grep -q '"event":"ready"' "$world_log" 2>/dev/null; do
    if ! kill -0 "$world_pid" 2>/dev/null || [ "$(now_us)" -gt "$deadline_us" ]; then
      echo "the development world did not start:" >&2
      tail -n 20 "$work/world.err" >&2
      world_pid=""
      return 1
    fi
    sleep 0.1
  done
  world_program_folder="$(grep -m1 '"event":"ready"' "$world_log" | jq -r .programFolder)"
  player_home="$(fresh_home)"
  mkdir -m 0700 "$player_home/config/$identifier"
  cp "$settings" "$player_home/config/$identifier/app.json"
  # A player's profile has been started before: its folders and caches exist.
  echo "  (one start of the signed-in profile first, not measured)"
  state=signed-in start_once "$program" "$program_title" || return 1
  stop_child
}

stop_world() {
  [ -n "$world_pid" ] || return 0
  kill -TERM "$world_pid" 2>/dev/null || true
  wait "$world_pid" 2>/dev/null || true
  world_pid=""
}

# The world's log lines so far: a start's requests are the lines after it.
world_lines() { wc -l <"$world_log"; }

home_asked_after() { tail -n "+$(($1 + 1))" "$world_log" | grep -q '"path":"/api/v1/news/latest","signedIn":true'; }

# Waits until the web API saw the signed-in home's news request after line $1 of the world's log.
wait_home() {
  poll_until "$home_timeout_s" "it reached the signed-in home" 0.1 home_asked_after "$1"
}

# The profile of a start: fresh (first run) or the player's.
profile_home() {
  if [ "$state" = signed-in ]; then echo "$player_home"; else fresh_home; fi
}

# What a start that missed leaves behind, kept past the run's own folder: the run's processes,
# the display's windows, the program's output and logs, and a thread dump of each of the run's
# own processes (its process group only).
keep_missed() {
  local path="$1" title="$2" home="$3" why="$4" kept pid
  kept="$(mktemp -d /tmp/tavrix-bench-missed-XXXXXX)"
  {
    echo "program $path, window \"$title\", state $state, run ${run:-(the unmeasured signed-in start)}"
    echo "missed: $why; pid $child_pid; load average $(load_average); $(date -u +%H:%M:%S)"
  } >"$kept/what.txt"
  echo "window searches that ended on an X error: $(grep -c '^X Error' "$search_errors")" >>"$kept/what.txt"
  cp "$search_errors" "$kept/" 2>/dev/null || true
  cat "$kept/what.txt" >&2
  echo "kept in $kept" >&2
  local -a members
  mapfile -t members < <( (group_members "$child_pid"; descendants "$child_pid") | sort -un)
  if [ ${#members[@]} -gt 0 ]; then
    ps -o pid,ppid,pgid,stat,etime,time,wchan:30,args -p "$(IFS=,; echo "${members[*]}")" >"$kept/processes.txt" 2>&1 || true
  fi
  xwininfo -root -tree >"$kept/windows.txt" 2>&1 || true
  # WebKit asks the session bus for the accessibility bus on its main thread and waits for the
  # answer: the bus's services and whether that one answers now.
  if [ -n "$bus_pid" ]; then
    ps -o pid,ppid,stat,etime,time,wchan:30,args -p "$(group_members "$bus_pid" | paste -sd,)" >"$kept/bus-services.txt" 2>&1 || true
  fi
  local asked_us
  asked_us="$(now_us)"
  if timeout 10 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
    >>"$kept/bus-services.txt" 2>&1; then
    echo "the accessibility bus answered in $((($(now_us) - asked_us) / 1000)) ms" >>"$kept/what.txt"
  else
    echo "the accessibility bus did not answer within 10 s" >>"$kept/what.txt"
  fi
  # The windows of that title or of that process, with their owner, name and map state.
  for window in $( (xdotool search --name "^${title}\$"; xdotool search --pid "$child_pid") 2>/dev/null | sort -u); do
    echo "window $window: $(xprop -id "$window" _NET_WM_PID WM_NAME 2>&1 | tr '\n' ' ')" \
      "$(xwininfo -id "$window" 2>&1 | grep -E 'Map State|geometry')"
  done >"$kept/windows-of-title-or-pid.txt"
  cp -r "$home/stdout.log" "$home/stderr.log" "$home/data" "$kept/" 2>/dev/null || true
  for pid in "${members[@]}"; do
    timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt" >"$kept/threads-$pid.txt" 2>&1 </dev/null || true
  done
  [ -n "$world_pid" ] && cp "$world_log" "$kept/world.log" 2>/dev/null
  return 0
}

# One start until the window is visible, and in the signed-in state until home; sets visible_ms.
# The program is left running.
state=first-run
visible_ms=""
start_once() {
  local path="$1" title="$2" home start lines=0
  home="$(profile_home)"
  [ "$state" = signed-in ] && lines="$(world_lines)"
  : >"$search_errors"
  start="${EPOCHREALTIME//[!0-9]/}"
  spawn "$home" "$path"
  if ! visible_ms="$(wait_visible "$start" "$title")"; then
    show_stderr "$home"
    keep_missed "$path" "$title" "$home" "its window did not show"
    stop_child
    return 1
  fi
  if [ "$state" = signed-in ] && ! wait_home "$lines"; then
    show_stderr "$home"
    keep_missed "$path" "$title" "$home" "it did not reach the signed-in home"
    stop_child
    return 1
  fi
}

# One start of a program until its window is visible; sets visible_ms.
time_to_visible() {
  start_once "$@" || return 1
  stop_child
}

# "a / b" to two decimals.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# Both states of one program, appended to $2.txt and $2-signed.txt.
time_startup_states() {
  time_to_visible "$1" "$program_title" || return 1
  echo "$visible_ms" >>"$2.txt"
  state=signed-in time_to_visible "$1" "$program_title" || return 1
  echo "$visible_ms" >>"$2-signed.txt"
}

# "what: median M ms (min–max)" of a file of figures.
print_spread() { echo "$1: median $(median_of <"$2") ms ($(min_of <"$2")–$(max_of <"$2"))"; }

bench_startup() {
  local n="${runs:-10}" ms signed base
  [ -x "$program" ] || { echo "missing $program" >&2; return 1; }
  [ -x "$baseline_program" ] || { echo "missing $baseline_program" >&2; return 1; }
  echo "== start to visible window ($n runs, each the baseline, the program on a fresh profile (first run), then signed in on home)"
  [ -n "$before" ] && echo "   with --before: $before started the same way in every run, before or after the build's program by turns"
  echo "   load average $(load_average) at the start"
  start_world || return 1
  : >"$work/startup.txt"
  : >"$work/startup-signed.txt"
  : >"$work/startup-base.txt"
  : >"$work/startup-before.txt"
  : >"$work/startup-before-signed.txt"
  for run in $(seq 1 "$n"); do
    time_to_visible "$baseline_program" "$baseline_title" || return 1
    base="$visible_ms"
    [ -n "$before" ] && [ $((run % 2)) = 0 ] && { time_startup_states "$before" "$work/startup-before" || return 1; }
    time_startup_states "$program" "$work/startup" || return 1
    ms="$(tail -n 1 "$work/startup.txt")"
    signed="$(tail -n 1 "$work/startup-signed.txt")"
    [ -n "$before" ] && [ $((run % 2)) = 1 ] && { time_startup_states "$before" "$work/startup-before" || return 1; }
    echo "$base" >>"$work/startup-base.txt"
    echo "  run $run: first run $ms ms (ratio $(ratio_of "$ms" "$base")), signed in $signed ms (ratio $(ratio_of "$signed" "$base")), baseline $base ms"
    if [ -n "$before" ]; then
      ms="$(tail -n 1 "$work/startup-before.txt")"
      signed="$(tail -n 1 "$work/startup-before-signed.txt")"
      echo "         before: first run $ms ms (ratio $(ratio_of "$ms" "$base")), signed in $signed ms (ratio $(ratio_of "$signed" "$base"))"
    fi
  done
  local median signed_median base_median
  median="$(median_of <"$work/startup.txt")"
  signed_median="$(median_of <"$work/startup-signed.txt")"
  base_median="$(median_of <"$work/startup-base.txt")"
  echo "   load average $(load_average) at the end"
  echo "start to visible, first run (empty profile): median $median ms, max $(max_of <"$work/startup.txt") ms"
  echo "start to visible, signed in (home): median $signed_median ms, max $(max_of <"$work/startup-signed.txt") ms"
  echo "baseline (bare WebKitGTK window): median $base_median ms, max $(max_of <"$work/startup-base.txt") ms"
  echo "start-up ratio to baseline: first run $(ratio_of "$median" "$base_median"), signed in $(ratio_of "$signed_median" "$base_median") (medians, same run)"
  if [ -n "$before" ]; then
    print_spread "program, first run" "$work/startup.txt"
    print_spread "program, signed in" "$work/startup-signed.txt"
    print_spread "before, first run" "$work/startup-before.txt"
    print_spread "before, signed in" "$work/startup-before-signed.txt"
    print_spread "baseline" "$work/startup-base.txt"
    echo "before's start-up ratio to baseline: first run $(ratio_of "$(median_of <"$work/startup-before.txt")" "$base_median"), signed in $(ratio_of "$(median_of <"$work/startup-before-signed.txt")" "$base_median") (medians, same run)"
  fi
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }
# Proportional set size: each shared page divided among the processes that map it.
pss_kib() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || true; }

# One process's line: RSS with its anonymous, file-backed and shared-memory parts, and PSS.
print_memory() {
  awk -v name="$1" -v pid="$2" -v pss="$3" -v note="$4" '
    /^(VmRSS|RssAnon|RssFile|RssShmem):/ { kib[$1] = $2 }
    END {
      printf "    %-22s %7d  RSS %7.1f MiB (anon %.1f, file %.1f, shmem %.1f)  PSS %7.1f MiB%s\n", name, pid,
        kib["VmRSS:"] / 1024, kib["RssAnon:"] / 1024, kib["RssFile:"] / 1024, kib["RssShmem:"] / 1024, pss / 1024, note
    }' "/proc/$2/status" 2>/dev/null || true
}
# Empty for a process gone in the meantime: the redirection is quiet and its failure no error.
process_name() {
  local cmdline=""
  { cmdline="$(tr '\0' ' ' <"/proc/$1/cmdline")"; } 2>/dev/null || cmdline=""
  awk -v line="$cmdline" 'BEGIN { split(line, words, " "); n = words[1]; sub(".*/", "", n); print n }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# Starts a program and prints its processes' memory: on the first run's screen idle_s after the
# window shows, signed in at_s after the start (home by then). Appends "rss pss native_rss
# native_pss" (KiB) to the file given.
measure_memory() {
  local path="$1" title="$2" label="$3" out="$4" idle_s="$5" at_s="${6:-}" pid name rss pss start
  start="$(now_us)"
  start_once "$path" "$title" || return 1
  if [ -n "$at_s" ]; then
    local left_us=$((start + at_s * 1000000 - $(now_us)))
    [ "$left_us" -gt 0 ] && sleep "$((left_us / 1000000)).$(printf '%06d' $((left_us % 1000000)))"
  else
    sleep "$idle_s"
  fi
  local native_rss native_pss sum_rss sum_pss
  native_rss="$(rss_kib "$child_pid")"
  native_pss="$(pss_kib "$child_pid")"
  sum_rss="$native_rss"
  sum_pss="$native_pss"
  echo "  $label:"
  print_memory "$(process_name "$child_pid")" "$child_pid" "$native_pss" ""
  for pid in $( (descendants "$child_pid"; group_members "$child_pid") | sort -un); do
    [ "$pid" = "$child_pid" ] && continue
    name="$(process_name "$pid")"
    rss="$(rss_kib "$pid")"
    pss="$(pss_kib "$pid")"
    if [ -z "$name" ] || [ -z "$rss" ] || [ -z "$pss" ]; then continue; fi
    case "$name" in
      WebKit*) sum_rss=$((sum_rss + rss)); sum_pss=$((sum_pss + pss)); print_memory "$name" "$pid" "$pss" "" ;;
      *) print_memory "$name" "$pid" "$pss" "  not counted" ;;
    esac
  done
  printf '    %-22s %7s  RSS %7.1f MiB  PSS %7.1f MiB  (native PSS %.1f + WebKit PSS %.1f)\n' "sum" "" \
    "$(mib "$sum_rss")" "$(mib "$sum_pss")" "$(mib "$native_pss")" "$(mib $((sum_pss - native_pss)))"
  stop_child
  echo "$sum_rss $sum_pss $native_rss $native_pss" >>"$out"
}

# The median of one column of a memory file, in MiB.
column_mib() { awk -v c="$2" '{ print $c }' "$1" | median_of | awk '{ printf "%.1f", $1 / 1024 }'; }

# The medians of one state's sums beside its baseline's.
print_memory_medians() {
  local what="$1" file="$2" base_file="$3" rss pss base_rss base_pss
  rss="$(column_mib "$file" 1)"
  pss="$(column_mib "$file" 2)"
  base_rss="$(column_mib "$base_file" 1)"
  base_pss="$(column_mib "$base_file" 2)"
  echo "$what, program medians: PSS sum $pss MiB (native $(column_mib "$file" 4)), RSS sum $rss MiB (native $(column_mib "$file" 3))"
  echo "$what, baseline medians: PSS sum $base_pss MiB (native $(column_mib "$base_file" 4)), RSS sum $base_rss MiB (native $(column_mib "$base_file" 3))"
  echo "$what, memory ratio to baseline: PSS $(ratio_of "$pss" "$base_pss"), RSS $(ratio_of "$rss" "$base_rss") (medians of the sums, same run)"
}

bench_memory() {
  local n="${runs:-5}" idle_s="${TAVRIX_BENCH_IDLE_S:-5}" at_s="${TAVRIX_BENCH_SIGNED_IN_S:-20}"
  [ -x "$program" ] || { echo "missing $program" >&2; return 1; }
  [ -x "$baseline_program" ] || { echo "missing $baseline_program" >&2; return 1; }
  echo "== memory ($n runs): the first run's screen ${idle_s}s after the window shows, then signed in on home ${at_s}s after the start"
  echo "   each state the program then the baseline measured the same way; RSS from /proc/PID/status, PSS from"
  echo "   /proc/PID/smaps_rollup, summed over the program and its WebKit processes; load average $(load_average) at the start"
  start_world || return 1
  : >"$work/memory.txt"
  : >"$work/memory-base.txt"
  : >"$work/memory-signed.txt"
  : >"$work/memory-signed-base.txt"
  : >"$work/memory-before.txt"
  : >"$work/memory-before-signed.txt"
  for run in $(seq 1 "$n"); do
    echo "  run $run:"
    measure_memory "$program" "$program_title" "program, first run" "$work/memory.txt" "$idle_s" || return 1
    if [ -n "$before" ]; then
      measure_memory "$before" "$program_title" "before, first run" "$work/memory-before.txt" "$idle_s" || return 1
    fi
    measure_memory "$baseline_program" "$baseline_title" "baseline" "$work/memory-base.txt" "$idle_s" || return 1
    state=signed-in measure_memory "$program" "$program_title" "program, signed in" "$work/memory-signed.txt" "" "$at_s" || return 1
    if [ -n "$before" ]; then
      state=signed-in measure_memory "$before" "$program_title" "before, signed in" "$work/memory-before-signed.txt" "" "$at_s" || return 1
    fi
    measure_memory "$baseline_program" "$baseline_title" "baseline, ${at_s}s after its start" "$work/memory-signed-base.txt" "" "$at_s" || return 1
  done
  echo "   load average $(load_average) at the end"
  print_memory_medians "first run" "$work/memory.txt" "$work/memory-base.txt"
  print_memory_medians "signed in" "$work/memory-signed.txt" "$work/memory-signed-base.txt"
  if [ -n "$before" ]; then
    print_memory_medians "before, first run" "$work/memory-before.txt" "$work/memory-base.txt"
    print_memory_medians "before, signed in" "$work/memory-before-signed.txt" "$work/memory-signed-base.txt"
  fi
}

# CPU at rest on the program's pages, during a game and minimised, beside the bare window, then
# start-up and memory against it. The development world serves the build's fixed ports, so it
# runs in a network namespace of its own with only loopback.
bench_idle() {
  [ -x "$program" ] || { echo "missing $program" >&2; return 1; }
  [ -x "$baseline_program" ] || { echo "missing $baseline_program" >&2; return 1; }
  [ -x "$build/tests/fakes/fake_vpx/fake_vpx" ] || {
    echo "missing the fake VPX: configure $build with -DTAVRIX_BUILD_TESTS=ON" >&2
    return 1
  }
  echo "== CPU at rest, % of one core over ${TAVRIX_BENCH_WINDOW_S:-20} s windows (the program and its WebKit processes)"
  unshare --net bash -c 'ip link set lo up && exec "$@"' idle \
    node "$root/bench/idle/idle.mjs" --build "$build" --seconds "${TAVRIX_BENCH_WINDOW_S:-20}" 2>"$work/idle.log" || {
    tail -n 40 "$work/idle.log" >&2
    return 1
  }
  runs="${runs:-5}" bench_startup && runs="${runs:-3}" bench_memory
}

# Long lists: standings of 1,000 and 10,000 players shown, memory, and scrolling 1,200 tables
# against 12, for the build's program and, with --before, another one in the same runs. The
# fakes serve the build's fixed ports, so the script runs in a network namespace of its own.
bench_lists() {
  [ -x "$program" ] || { echo "missing $program" >&2; return 1; }
  echo "== long lists (${runs:-3} runs, scroll windows of ${TAVRIX_BENCH_WINDOW_S:-10} s)"
  unshare --net bash -c 'ip link set lo up && exec "$@"' lists \
    node "$root/bench/lists/lists.mjs" --build "$build" --runs "${runs:-3}" --seconds "${TAVRIX_BENCH_WINDOW_S:-10}" \
    ${before:+--before "$before"} 2>"$work/lists.log" || {
    tail -n 40 "$work/lists.log" >&2
    return 1
  }
}

# From a real click to the new page on the screen, beside the bare window. The script runs its own
# Xvfb (it reads the screen from its framebuffer file) and the development world, so it runs in a
# network namespace of its own as the idle benchmark does.
bench_click() {
  [ -x "$program" ] || { echo "missing $program" >&2; return 1; }
  [ -x "$baseline_program" ] || { echo "missing $baseline_program" >&2; return 1; }
  [ -x "$build/tests/fakes/fake_vpx/fake_vpx" ] || {
    echo "missing the fake VPX: configure $build with -DTAVRIX_BUILD_TESTS=ON" >&2
    return 1
  }
  if [ "$(id -u)" != 0 ]; then
    echo "the click benchmark needs root: it makes a network namespace for the development world" >&2
    return 1
  fi
  echo "== from a click to the new page on the screen (the program, then the bare window)"
  unshare --net bash -c 'ip link set lo up && exec "$@"' click \
    node "$root/bench/click/click.mjs" --build "$build" ${runs:+--runs "$runs"} 2>"$work/click.log" || {
    tail -n 40 "$work/click.log" >&2
    return 1
  }
}

# From the start to home's content on the screen, signed in, and a long news body opened: the
# scripts run their own Xvfb and the development world, in a network namespace as above.
bench_screen() {
  local name="$1" script="$2" title="$3"
  [ -x "$program" ] || { echo "missing $program" >&2; return 1; }
  [ -x "$build/tests/fakes/fake_vpx/fake_vpx" ] || {
    echo "missing the fake VPX: configure $build with -DTAVRIX_BUILD_TESTS=ON" >&2
    return 1
  }
  if [ "$(id -u)" != 0 ]; then
    echo "the $name benchmark needs root: it makes a network namespace for the development world" >&2
    return 1
  fi
  echo "== $title"
  unshare --net bash -c 'ip link set lo up && exec "$@"' "$name" \
    node "$root/bench/$script" --build "$build" ${runs:+--runs "$runs"} ${before:+--before "$before"} 2>"$work/$name.log" || {
    tail -n 40 "$work/$name.log" >&2
    return 1
  }
}

# The build type and the program's own set-up of the folder measured, from its CMake cache.
build_description() {
  local cache="$build/CMakeCache.txt" type tests
  [ -f "$cache" ] || { echo "build $build (no CMake cache)"; return; }
  type="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$cache")"
  tests="$(sed -n 's/^TAVRIX_BUILD_TESTS:BOOL=//p' "$cache")"
  echo "build $build: ${type:-no build type}, tests ${tests:-OFF}"
}

start_bus
echo "display $DISPLAY, $(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ)"
build_description
case "$what" in
  bridge) bench_bridge ;;
  ramdump) bench_ramdump ;;
  startup) bench_startup ;;
  memory) bench_memory ;;
  idle) bench_idle ;;
  lists) bench_lists ;;
  click) bench_click ;;
  start) bench_screen start start/start.mjs "from the start to home's content on the screen, signed in, beside the bare window's first paint" ;;
  news) bench_screen news news/news.mjs "a 128 KiB news body from the click on its card to its HTML in the dialog" ;;
  all) bench_bridge && bench_startup && bench_memory ;;
esac
