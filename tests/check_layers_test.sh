#!/usr/bin/env bash
# scripts/check-layers.sh passes on the real tree, and fails on a copy of it with one planted
# include that breaks the ladder, naming the file, line and include.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
check="$root/scripts/check-layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

if ! bash "$check" > "$work/real.out" 2>&1; then
  echo "FAIL the real tree:"
  cat "$work/real.out"
  failures=1
fi

tree="$work/src"
cp -r "$root/src" "$tree"

# expect_refusal <file under src/> <line appended to it> <message before the place>; the copy
# is put back afterwards.
expect_refusal() {
  local file="$1" planted="$2" message="$3"
  local existed=0
  if [ -f "$tree/$file" ]; then existed=1; cp "$tree/$file" "$work/saved"; fi
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$planted" >> "$tree/$file"
  local expected="$message: $file:$(wc -l < "$tree/$file"): $planted"
  if bash "$check" "$tree" > "$work/planted.out" 2>&1; then
    echo "FAIL passed with $planted in $file"
    failures=1
  elif ! grep -qxF -- "$expected" "$work/planted.out"; then
    echo "FAIL $planted in $file: no line '$expected' in:"
    cat "$work/planted.out"
    failures=1
  fi
  if [ "$existed" = 1 ]; then cp "$work/saved" "$tree/$file"; else rm -f "$tree/$file"; fi
}

expect_refusal packages/zip_archive.cpp '#include "launch/solo_launch.hpp"' "packages may not use launch"
expect_refusal session/play.cpp '#include "gamepad/gamepad.hpp"' "session may not use gamepad"
expect_refusal args/command_args.hpp '#include "packages/signature.hpp"' "args may not use packages"
expect_refusal overlay/overlay_markup.cpp '#include "lib.hpp"' "overlay may not use lib"
expect_refusal vpx/vpx.cpp '#include "shell/shell.hpp"' "vpx may not use shell"
expect_refusal shell/bridge.cpp '#include "vpx/vpx.hpp"' "shell may not use vpx"
expect_refusal core/log.cpp '#include "platform/thread.hpp"' "core may not use platform"
expect_refusal lib.cpp '#include "main.cpp"' "lib may not use main"
expect_refusal widgets/widget.cpp '#include "core/result.hpp"' "widgets is not on the ladder"
expect_refusal gamepad/gamepad.cpp '#include <gtk/gtk.h>' "toolkit include outside src/shell"
expect_refusal launch/solo_launch.cpp '#include <unistd.h>' "system include outside src/platform/linux"

expect_refusal platform/thread.hpp '#include <pthread.h>' "platform header with a system type"

# The README's rows follow the script's table.
sed -i -E 's/^([0-9]+\. `packages\/`.*May use: .*), args\.$/\1./' "$work/src/README.md"
if bash "$check" "$work/src" > "$work/readme.out" 2>&1 || ! grep -qF "src/README.md and the ladder" "$work/readme.out"; then
  echo "FAIL a README row that differs from the table was not reported:"
  cat "$work/readme.out"
  failures=1
fi

# A table row may name only the levels of earlier rows.
sed 's/^  "packages: core runtime platform resources args"$/  "packages: core runtime platform resources args launch"/' \
  "$check" > "$work/check-layers.sh"
if bash "$work/check-layers.sh" "$root/src" > "$work/table.out" 2>&1 ||
  ! grep -qxF "ladder: packages uses launch, which is not on an earlier row" "$work/table.out"; then
  echo "FAIL a row naming a later level was not reported:"
  cat "$work/table.out"
  failures=1
fi

exit $failures
