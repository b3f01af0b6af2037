#!/usr/bin/env bash
# Runs the table installation, the uninstallation and the NVRAM installation of the install
# runner under a fault injector that kills them at each call in turn, and checks after each
# kill that every final name holds its older bytes or its new ones, whole, and after a plain
# rerun that the new ones are in and nothing is left beside them.
#
#   bench/interrupt/installs.sh <build folder> <injector> [calls]
#
# <injector> is a script with the options -s CALLS -m MAX -p PREPARE -c CHECK -r RERUN_CHECK --
# COMMAND (kill on entering the n-th call of each name, as strace's inject=...:when=n does);
# calls defaults to its own list plus openat and write. Prints the injector's lines per write
# path and exits 1 if any check failed.
set -uo pipefail
build="$(cd "$1" && pwd)"
injector="$2"
calls="${3:-rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync,fdatasync,ftruncate,truncate,openat,write}"
runner="$build/tests/fakes/install_runner/tavrix_install_runner"
[ -x "$runner" ] || { echo "no install runner in $build: build the tests first"; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
scene="$work/scene"
ref="$work/reference"
table="Tables/Maker/Test Table (Maker 1992).vpx"
rom="VPinMAME/roms/abc.zip"
finals=("$table" "$rom" "VPX/Zentolo/roms/abc.zip" "VPX/Zentolo/sub/a.bin" "VPX/Zentolo/top.bin"
        "VPX/Zentolo/nested/deep/b.txt" "VPX/Zentolo/nested/win.cfg" "VPX/Zentolo/sub/GBNV.txt")
"$runner" package "$work/package.vpxpack" >/dev/null

# The older versions every try starts from.
lay_out_old() {
  local at="$1"
  rm -rf "$at"
  mkdir -p "$at/Tables/Maker" "$at/VPinMAME/roms" "$at/VPX/Zentolo/roms" "$at/VPX/Zentolo/sub" "$at/Temp"
  printf 'old table' >"$at/$table"
  printf 'old rom' >"$at/$rom"
  printf 'old archive' >"$at/VPX/Zentolo/roms/abc.zip"
  printf 'old a' >"$at/VPX/Zentolo/sub/a.bin"
  printf 'MZ' >"$at/VPX/VPinballX64.exe"
  cp "$work/package.vpxpack" "$at/Temp/pack.vpxpack"
}
export -f lay_out_old
export work table rom

# The new bytes: one installation never stopped.
lay_out_old "$ref"
"$runner" table "$ref/Temp/pack.vpxpack" "$ref/Tables" "$ref/VPinMAME/roms" "$ref/VPX/VPinballX64.exe" >/dev/null
lay_out_old "$work/old"

install_args=(table "$scene/Temp/pack.vpxpack" "$scene/Tables" "$scene/VPinMAME/roms" "$scene/VPX/VPinballX64.exe")
finals_text="$(printf '%q ' "${finals[@]}")"

# Every final name: its older bytes (or absent if it had none) or its new ones.
whole_check="cd '$scene' && for f in $finals_text; do
  if [ -e \"\$f\" ]; then cmp -s \"\$f\" '$ref'/\"\$f\" || cmp -s \"\$f\" '$work/old'/\"\$f\" || { echo \"  \$f holds neither\"; exit 1; };
  else [ ! -e '$work/old'/\"\$f\" ] || { echo \"  \$f is missing\"; exit 1; }; fi; done"
# Nothing beside the final names: no temporary, no older file kept aside.
nothing_beside="! find '$scene' -regextype posix-extended \\( -name '.*.part' -o -name '.*.old' -o -regex '.*/\\.[^/]+\\.[A-Za-z0-9]{6}' \\) | grep -q ."
installed_check="$whole_check && cd '$scene' && for f in $finals_text; do cmp -s \"\$f\" '$ref'/\"\$f\" || { echo \"  \$f is not new\"; exit 1; }; done && $nothing_beside"

status=0
echo "== table installation"
"$injector" -s "$calls" -p "lay_out_old '$scene'" -c "$whole_check" -r "$installed_check" -- "$runner" "${install_args[@]}" || status=1

echo "== uninstallation"
uninstall_prepare="rm -rf '$scene' && cp -a '$ref' '$scene'"
gone_or_whole="cd '$scene' && for f in '$table' '$rom'; do [ ! -e \"\$f\" ] || cmp -s \"\$f\" '$ref'/\"\$f\" || exit 1; done"
gone="cd '$scene' && [ ! -e '$table' ] && [ ! -e '$rom' ] && $nothing_beside"
"$injector" -s "$calls" -p "$uninstall_prepare" -c "$gone_or_whole" -r "$gone" -- \
  "$runner" uninstall "$scene/Tables" "$scene/VPinMAME/roms" "$scene/VPX/VPinballX64.exe" \
  "VPX/tables/Maker/Test Table (Maker 1992).vpx" "PINMAME/roms/abc.zip" || status=1

echo "== NVRAM installation"
nvram="$work/nvram"
nvram_prepare="rm -rf '$nvram' && mkdir -p '$nvram/VPinMAME/nvram' && printf 'the older nvram, longer than the new one' >'$nvram/VPinMAME/nvram/afm.nv' && printf 'MZ' >'$nvram/VPinMAME/Setup64.exe' && head -c 300000 /dev/urandom >'$nvram/source.nv' && cp '$nvram/source.nv' '$nvram/expected.nv'"
nvram_whole="t='$nvram/VPinMAME/nvram/afm.nv'; cmp -s \"\$t\" '$nvram/expected.nv' || [ \"\$(cat \"\$t\")\" = 'the older nvram, longer than the new one' ]"
nvram_done="cmp -s '$nvram/VPinMAME/nvram/afm.nv' '$nvram/expected.nv' && [ \"\$(ls -A '$nvram/VPinMAME/nvram')\" = afm.nv ]"
"$injector" -s "$calls" -p "$nvram_prepare" -c "$nvram_whole" -r "$nvram_done" -- \
  "$runner" nvram "$nvram/source.nv" "$nvram/VPinMAME/Setup64.exe" afm || status=1
exit $status
