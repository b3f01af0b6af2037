#!/usr/bin/env bash
# Fails on an include that breaks the ladder: only src/shell may include GTK or WebKit,
# only src/platform/linux may include X11 or POSIX headers.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root/src"
toolkit='#include *<(gtk/|gdk/|glib|gio/|webkit|libsoup|JavaScriptCore)'
system='#include *<(X11/|unistd\.h|pthread\.h|sys/|fcntl\.h|dlfcn\.h|signal\.h|spawn\.h|poll\.h|dirent\.h|netinet/|arpa/|termios\.h)'
bad=0
while IFS= read -r hit; do echo "toolkit include outside src/shell: $hit"; bad=1; done < <(
  grep -rnE "$toolkit" --include='*.cpp' --include='*.hpp' . | grep -v '^\./shell/' || true)
while IFS= read -r hit; do echo "system include outside src/platform/linux: $hit"; bad=1; done < <(
  grep -rnE "$system" --include='*.cpp' --include='*.hpp' . | grep -v '^\./platform/linux/' || true)
while IFS= read -r hit; do echo "platform header with a system type: $hit"; bad=1; done < <(
  grep -nE "$toolkit|$system" platform/*.hpp 2>/dev/null || true)
exit $bad
