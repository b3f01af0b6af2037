#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: C++ (also under ASan and UBSan),
# front end, end to end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
werror=()
[ -n "${CI:-}" ] && werror=(-DTAVRIX_WERROR=ON)

bash "$root/scripts/check-layers.sh"
echo "== C++ formatting"
bash "$root/scripts/check-format.sh"

echo "== build"
bash "$root/scripts/build.sh" "$root/build-test" "${werror[@]+"${werror[@]}"}"
echo "== build with sanitizers"
bash "$root/scripts/build.sh" "$root/build-asan" -DTAVRIX_SANITIZE=ON -DTAVRIX_BUILD_BENCH=OFF \
  -DTAVRIX_BUILD_FRONTEND=OFF "${werror[@]+"${werror[@]}"}"

echo "== front end checks"
(cd "$root/frontend" && npm run --silent check && npm run --silent format:check && npm run --silent test)

run_ctest() {
  (cd "$1" && bash "$root/scripts/with-display.sh" ctest --output-on-failure --timeout 300 -j "$(nproc)")
}
echo "== C++ tests"
run_ctest "$root/build-test"
echo "== C++ tests under ASan and UBSan"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest "$root/build-asan"
echo "== fuzz the decoders and readers of outside input"
bash "$root/tests/fuzz/run_all.sh" "$root/build-fuzz" 20

echo "== end to end"
# Test files run side by side, each program on a private Xvfb of its own (the harness starts one
# when no display is set), each file in a network namespace with its own session bus; where no
# namespace can be made, run-tests.mjs starts one bus for all of them.
e2e_jobs=$(( $(nproc) / 2 )); [ "$e2e_jobs" -ge 2 ] || e2e_jobs=2
(cd "$root/e2e" && TAVRIX_PROGRAM="$root/build-test/src/tavrix" TAVRIX_E2E_JOBS="$e2e_jobs" \
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS npm run --silent test)
