#!/usr/bin/env bash
# Fails on an include that breaks the ladder of src/README.md: a folder includes only itself and
# the folders its row below names; only src/shell may include GTK or WebKit, only
# src/platform/linux X11 or POSIX headers. check-layers.sh [source folder, src/ by default]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "${1:-$root/src}"

# Each level and the levels it may use, bottom up; a level uses only levels above its row.
# lib is the top of src/ (lib*.cpp, app_context.cpp), main is main.cpp.
ladder=(
  "core:"
  "runtime: core"
  "platform: core runtime"
  "resources:"
  "args: core runtime platform resources"
  "packages: core runtime platform resources args"
  "files: core runtime platform resources args packages"
  "vpx: core runtime platform resources args packages"
  "overlay: core runtime platform resources args"
  "session: core runtime platform resources args overlay"
  "gamepad: core runtime platform resources args vpx session"
  "launch: core runtime platform resources args packages vpx overlay session gamepad"
  "shell: core runtime platform"
  "lib: core runtime platform resources args packages files vpx overlay session gamepad launch shell"
  "main: lib"
)

bad=0
declare -A may_use=()
seen=" "
for row in "${ladder[@]}"; do
  level="${row%%:*}"
  uses="${row#*:}"
  for used in $uses; do
    [[ "$seen" == *" $used "* ]] || { echo "ladder: $level uses $used, which is not on an earlier row"; bad=1; }
  done
  may_use[$level]=" $uses "
  seen+="$level "
done

# src/README.md lists the same levels in the same order, each line ending "May use: a, b." (or
# "May use: nothing.").
expected_rows=""
for row in "${ladder[@]}"; do expected_rows+="${row%%:*}:$(echo ${row#*:})"$'\n'; done
readme_rows=""
if [ -f README.md ]; then
  while IFS= read -r line; do
    [[ "$line" =~ ^[0-9]+\.\ \`([a-z_]+)[/.\`] ]] || continue
    level="${BASH_REMATCH[1]}"
    uses=""
    [[ "$line" =~ May\ use:\ ([^.]*)\.$ ]] && uses="${BASH_REMATCH[1]//,/}"
    [ "$uses" = nothing ] && uses=""
    readme_rows+="$level:$uses"$'\n'
  done < README.md
fi
if [ "$readme_rows" != "$expected_rows" ]; then
  echo "src/README.md and the ladder of check-layers.sh differ:"
  diff <(printf '%s' "$expected_rows") <(printf '%s' "$readme_rows") | sed -n 's/^[<>]/  &/p' || true
  bad=1
fi

# The level of a path relative to src/: its first folder; at the top, main or lib.
level_of() {
  case "$1" in
    */*) level="${1%%/*}" ;;
    main.cpp) level=main ;;
    *) level=lib ;;
  esac
}

# The path relative to src/ that an include names, or nothing for a file outside the tree (the
# generated headers of the build folder).
resolve_include() {
  local dir="$1" name="$2"
  target=""
  if [[ "$name" == */* ]]; then
    [ -z "${may_use[${name%%/*}]+x}" ] || target="$name"
  elif [ -f "$name" ]; then
    target="$name"
  elif [ -f "$dir/$name" ]; then
    target="$dir/$name"
  fi
}

include_line='^\./([^:]+):([0-9]+):(#include *"([^"]+)".*)$'
while IFS= read -r hit; do
  [[ "$hit" =~ $include_line ]] || continue
  file="${BASH_REMATCH[1]}" where="${BASH_REMATCH[1]}:${BASH_REMATCH[2]}: ${BASH_REMATCH[3]}"
  dir=.
  [[ "$file" != */* ]] || dir="${file%/*}"
  resolve_include "$dir" "${BASH_REMATCH[4]}"
  [ -n "$target" ] || continue
  level_of "$file"
  from="$level"
  level_of "$target"
  [ "$from" != "$level" ] || continue
  if [ -z "${may_use[$from]+x}" ]; then
    echo "$from is not on the ladder: $where"
    bad=1
  elif [[ "${may_use[$from]}" != *" $level "* ]]; then
    echo "$from may not use $level: $where"
    bad=1
  fi
done < <(grep -rnE '^#include *"' --include='*.cpp' --include='*.hpp' --include='*.inc' . || true)

toolkit='#include *<(gtk/|gdk/|glib|gio/|webkit|libsoup|JavaScriptCore)'
system='#include *<(X11/|unistd\.h|pthread\.h|sys/|fcntl\.h|dlfcn\.h|signal\.h|spawn\.h|poll\.h|dirent\.h|netinet/|arpa/|termios\.h)'
# grep's "./file:line:text" as "file:line: text".
place() { sed -E 's|^(\./)?([^:]+:[0-9]+:)|\2 |'; }
while IFS= read -r hit; do echo "toolkit include outside src/shell: $hit"; bad=1; done < <(
  grep -rnE "$toolkit" --include='*.cpp' --include='*.hpp' . | grep -v '^\./shell/' | place || true)
while IFS= read -r hit; do echo "system include outside src/platform/linux: $hit"; bad=1; done < <(
  grep -rnE "$system" --include='*.cpp' --include='*.hpp' . | grep -v '^\./platform/linux/' | place || true)
while IFS= read -r hit; do echo "platform header with a system type: $hit"; bad=1; done < <(
  grep -nHE "$toolkit|$system" platform/*.hpp 2>/dev/null | place || true)
exit $bad
