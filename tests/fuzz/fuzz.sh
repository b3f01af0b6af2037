#!/usr/bin/env bash
# Builds one libFuzzer target, replays its committed inputs, then fuzzes for a while:
#   fuzz.sh <name> <build folder> <seconds> <max input length> <sources and libraries...>
# <name>_fuzz.cpp, corpus/<name>/, regressions/<name>/ and <name>.dict are taken from this folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
name="$1"
out="$2"
seconds="$3"
max_len="$4"
shift 4
cxx="${TAVRIX_FUZZ_CXX:-clang++-16}"
mkdir -p "$out/corpus"
symbolizer="$(command -v llvm-symbolizer-16 || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"

# clang 16 has every C++20 feature that libstdc++ 12's <expected> needs but reports an older
# concepts level, which would hide std::expected.
"$cxx" -std=c++2b -D__cpp_concepts=202002L -Wno-macro-redefined -g -O1 \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/src" -I"$out/generated" "$here/${name}_fuzz.cpp" "$@" -o "$out/${name}_fuzz"

inputs=("$here/corpus/$name"/*)
[ -d "$here/regressions/$name" ] && inputs+=("$here/regressions/$name"/*)
echo "fuzz $name: replaying the committed inputs"
if ! "$out/${name}_fuzz" "${inputs[@]}" > "$out/replay.log" 2>&1; then
  tail -n 60 "$out/replay.log"
  exit 1
fi

echo "fuzz $name: ${seconds}s of new inputs"
cp "$here/corpus/$name"/* "$out/corpus/"
dict=()
[ -f "$here/$name.dict" ] && dict=(-dict="$here/$name.dict")
# The fuzzer's progress goes to a log; its end is shown when it finds something.
if ! "$out/${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" "${dict[@]+"${dict[@]}"}" \
  -artifact_prefix="$out/" "$out/corpus" > "$out/fuzz.log" 2>&1; then
  tail -n 60 "$out/fuzz.log"
  exit 1
fi
grep -E '^Done [0-9]+ runs' "$out/fuzz.log" | sed "s/^/fuzz $name: /"
