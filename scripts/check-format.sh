#!/usr/bin/env bash
# Fails on a C++ file of src/, tests/ or bench/ that clang-format 14 with .clang-format would
# change, naming each place. check-format.sh --fix formats them instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$format" ]; then
  echo "check-format: clang-format is not installed (scripts/packages.txt lists it)"
  exit 1
fi
mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) \
  -not -path '*/node_modules/*' | sort)
if [ "${1:-}" = --fix ]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
fi
