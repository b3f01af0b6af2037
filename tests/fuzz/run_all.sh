#!/usr/bin/env bash
# Every fuzz target, each for a short while: run_all.sh <build folder> <seconds each>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../../src" && pwd)"
out="$1"
seconds="$2"
fuzz() { bash "$here/fuzz.sh" "$1" "$out/$1" "$seconds" "$2" "${@:3}"; }

fuzz command_args 4096 "$src/args/command_args.cpp" "$src/core/debug_text.cpp" "$src/core/unicode_text.cpp" -lfmt
fuzz package_names 1024 "$src/packages/table_installer.cpp" "$src/core/win_path.cpp" "$src/core/unicode_text.cpp" \
  "$src/args/command_args.cpp" "$src/core/debug_text.cpp" "$src/packages/zip_archive.cpp" "$src/platform/linux/thread.cpp" \
  "$src/core/panic.cpp" "$src/platform/linux/path_limits.cpp" -lzip -lfmt
fuzz pe_version 8192 "$src/core/pe_version.cpp" "$src/core/unicode_text.cpp" -lfmt

mkdir -p "$out/vpx_ini/generated"
cmake -DIN="$src/resources/VPinballX.default.ini" -DOUT="$out/vpx_ini/generated/vpx_default_ini.cpp" \
  -DNAMESPACE=tavrix::resources -DNAME=kVpxDefaultIni -DHEADER=resources/vpx_default_ini.hpp \
  -P "$src/../cmake/ByteArray.cmake"
fuzz vpx_ini 4096 "$src/vpx/settings.cpp" "$out/vpx_ini/generated/vpx_default_ini.cpp" "$src/core/ini_text.cpp" \
  "$src/core/unicode_text.cpp" "$src/core/command_line.cpp" "$src/core/os_error.cpp" "$src/core/panic.cpp" \
  "$src/platform/elevation.cpp" "$src/platform/linux/elevation.cpp" "$src/platform/linux/spawn.cpp" \
  "$src/platform/linux/file_io.cpp" "$src/platform/linux/file_read.cpp" "$src/core/win_path.cpp" \
  "$src/platform/linux/roaming_app_data.cpp" "$src/platform/linux/win32_errno.cpp" \
  "$src/platform/linux/thread.cpp" "$src/platform/linux/atomic_file.cpp" "$src/core/log.cpp" \
  "$src/core/debug_text.cpp" -lfmt
fuzz vpm_reply 8192 "$src/session/play.cpp" "$src/session/vpm_pipe.cpp" "$src/core/base64.cpp" "$src/core/app_handle.cpp" \
  "$src/core/unicode_text.cpp" "$src/core/debug_text.cpp" \
  "$src/core/panic.cpp" "$src/core/log.cpp" "$src/platform/linux/pipe.cpp" "$src/platform/linux/thread.cpp" \
  "$src/platform/linux/windows_x11.cpp" "$src/platform/linux/x11_windows.cpp" "$src/platform/linux/text_case.cpp" \
  "$src/platform/linux/folders.cpp" "$src/platform/linux/file_read.cpp" \
  "$src/platform/linux/file_io.cpp" -lfmt -lX11
