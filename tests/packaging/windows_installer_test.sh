#!/usr/bin/env bash
# The Windows installer and zip (packaging/windows_package.cmake), made by
# the MinGW-w64 cross build and run under Wine in a prefix of their own:
#   - the zip holds the module, the OpenFX bundle and the read-me, each the
#     built file;
#   - a silent install (/S) puts Nerilune.aex into Adobe's shared plug-in
#     folder and the bundle into the OpenFX folder, byte for byte the built
#     files, with an uninstaller registered under Add/Remove Programs;
#   - the uninstaller (/S) removes every file, the folders it made and the
#     registry key: the prefix's files are then those it had before.
#
# usage: windows_installer_test.sh --windows-build DIR --work DIR
# Exit 77 (skipped) when NSIS, MinGW-w64 or Wine are missing and cannot be
# installed; set NERILUNE_NO_INSTALL=1 to never install them.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WIN_BUILD="" WORK=""
while [ $# -gt 0 ]; do
  case "$1" in
    --windows-build) WIN_BUILD="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    *) echo "windows_installer_test: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$WIN_BUILD" ] && [ -n "$WORK" ] || { echo "usage: $0 --windows-build DIR --work DIR" >&2; exit 2; }
mkdir -p "$WIN_BUILD" "$WORK"
WIN_BUILD="$(cd "$WIN_BUILD" && pwd)" WORK="$(cd "$WORK" && pwd)"

# ---- tools ------------------------------------------------------------------
PACKAGES=(nsis g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64)
have_tools() {
  command -v makensis >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    command -v wine >/dev/null && command -v wineserver >/dev/null
}
if ! have_tools && [ -z "${NERILUNE_NO_INSTALL:-}" ] && [ "$(id -u)" -eq 0 ]; then
  source "$ROOT/scripts/setup.sh"
  nerilune_install_packages "${PACKAGES[@]}" || true
fi
if ! have_tools; then
  echo "windows_installer_test: SKIPPED - needs NSIS (makensis), MinGW-w64 (posix threads) and Wine" >&2
  exit 77
fi

source "$(dirname "${BASH_SOURCE[0]}")/../../test_support/check_tally.sh"

# ---- the packages, from the cross build ---------------------------------------------
echo "== cross build of the Windows packages in $WIN_BUILD"
source "$ROOT/scripts/cross_build.sh"
nerilune_cross_build "$ROOT" "$WIN_BUILD" nerilune_windows_packages >"$WORK/build.log" 2>&1 ||
  { tail -50 "$WORK/build.log"; echo "FAIL: building the Windows packages"; exit 1; }
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WIN_BUILD/CMakeCache.txt")"
INSTALLER="$WIN_BUILD/packages/Nerilune-$version-win64-setup.exe"
ZIP="$WIN_BUILD/packages/Nerilune-$version-win64.zip"
AEX="$WIN_BUILD/Nerilune.aex"
OFX="$WIN_BUILD/Nerilune.ofx.bundle/Contents/Win64/Nerilune.ofx"
ICON="$WIN_BUILD/Nerilune.ofx.bundle/Contents/Resources/example.tavoric.Nerilune.png"
check "version $version read from the cross build" test -n "$version"
check "the installer is a 64-bit Windows program" \
  bash -c "x86_64-w64-mingw32-objdump -f '$INSTALLER' | grep -q 'file format pei-x86-64'"
echo "   $(basename "$INSTALLER"): $(stat -c %s "$INSTALLER") bytes; $(basename "$ZIP"): $(stat -c %s "$ZIP") bytes"

# ---- the zip -------------------------------------------------------------------------
echo "== the zip"
rm -rf "$WORK/zip" && mkdir -p "$WORK/zip"
(cd "$WORK/zip" && cmake -E tar xf "$ZIP")
top="$WORK/zip/Nerilune-$version-win64"
check "the zip holds exactly the module, the bundle and the read-me" \
  test "$(cd "$top" && find . -type f | sort | tr '\n' ' ')" = \
  "./Nerilune.aex ./Nerilune.ofx.bundle/Contents/Resources/example.tavoric.Nerilune.png ./Nerilune.ofx.bundle/Contents/Win64/Nerilune.ofx ./read-me.txt "
check "the zip's Nerilune.aex is the built one" cmp -s "$top/Nerilune.aex" "$AEX"
check "the zip's Nerilune.ofx is the built one" cmp -s "$top/Nerilune.ofx.bundle/Contents/Win64/Nerilune.ofx" "$OFX"
check "the zip's icon is the built one" \
  cmp -s "$top/Nerilune.ofx.bundle/Contents/Resources/example.tavoric.Nerilune.png" "$ICON"
check "the read-me names the version and both folders" bash -c "
  grep -q 'Nerilune $version' '$top/read-me.txt' &&
  grep -qF 'C:\\Program Files\\Adobe\\Common\\Plug-ins\\7.0\\MediaCore\\Nerilune\\' '$top/read-me.txt' &&
  grep -qF 'C:\\Program Files\\Common Files\\OFX\\Plugins\\' '$top/read-me.txt'"

# ---- Wine, in a prefix of this test's own ----------------------------------------------
export WINEPREFIX="$WORK/wineprefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
DRIVE="$WINEPREFIX/drive_c"
KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Nerilune'
# The prefix's files, but for the scratch folders (the uninstaller runs
# from a copy of itself there, which Windows deletes at the next start).
prefix_files() {
  (cd "$DRIVE" && find . \( -path ./windows/temp -o -path './users/*/Temp' \) -prune -o -print | sort)
}
echo "== a fresh Wine prefix"
wineboot -i >"$WORK/wineboot.log" 2>&1; wineserver -w
prefix_files >"$WORK/files_before"

echo "== silent install"
timeout 300 wine "$INSTALLER" /S >"$WORK/install.log" 2>&1
rc=$?
wineserver -w
check "the installer with /S exits 0" test "$rc" -eq 0
INSTALLED_AEX="$DRIVE/Program Files/Adobe/Common/Plug-ins/7.0/MediaCore/Nerilune/Nerilune.aex"
BUNDLE="$DRIVE/Program Files/Common Files/OFX/Plugins/Nerilune.ofx.bundle"
UNINSTALLER="$DRIVE/Program Files/Nerilune/uninstall.exe"
check "Nerilune.aex in Program Files\\Adobe\\Common\\Plug-ins\\7.0\\MediaCore\\Nerilune, byte for byte the built one" \
  cmp -s "$INSTALLED_AEX" "$AEX"
check "Nerilune.ofx in Common Files\\OFX\\Plugins\\Nerilune.ofx.bundle\\Contents\\Win64, byte for byte the built one" \
  cmp -s "$BUNDLE/Contents/Win64/Nerilune.ofx" "$OFX"
check "the icon in the bundle's Contents\\Resources" \
  cmp -s "$BUNDLE/Contents/Resources/example.tavoric.Nerilune.png" "$ICON"
check "the uninstaller in Program Files\\Nerilune" test -s "$UNINSTALLER"
prefix_files >"$WORK/files_installed"
echo "   files and folders the install added:"
comm -13 "$WORK/files_before" "$WORK/files_installed" | sed 's/^/     /'
check "nothing else added (4 files, the folders above them)" \
  test "$(comm -13 "$WORK/files_before" "$WORK/files_installed" | while IFS= read -r p; do
            [ -f "$DRIVE/$p" ] && echo "$p"; done | grep -c .)" -eq 4
timeout 120 wine reg query "$KEY" 2>/dev/null | tr -d '\r' >"$WORK/uninstall_key.txt"
sed 's/^/   /' "$WORK/uninstall_key.txt"
check "Add/Remove Programs entry: DisplayName Nerilune $version" \
  grep -qE "DisplayName +REG_SZ +Nerilune $version\$" "$WORK/uninstall_key.txt"
check "Add/Remove Programs entry: DisplayVersion $version" \
  grep -qE "DisplayVersion +REG_SZ +$version\$" "$WORK/uninstall_key.txt"
check "Add/Remove Programs entry: UninstallString and QuietUninstallString" bash -c "
  grep -qF 'UninstallString    REG_SZ    \"C:\\Program Files\\Nerilune\\uninstall.exe\"' '$WORK/uninstall_key.txt' &&
  grep -qF 'QuietUninstallString    REG_SZ    \"C:\\Program Files\\Nerilune\\uninstall.exe\" /S' '$WORK/uninstall_key.txt'"

echo "== silent uninstall"
# The uninstaller copies itself to the scratch folder and runs from there,
# so the first process returns at once: wineserver -w waits for the copy.
timeout 300 wine 'C:\Program Files\Nerilune\uninstall.exe' /S >"$WORK/uninstall.log" 2>&1
rc=$?
wineserver -w
check "the uninstaller with /S exits 0" test "$rc" -eq 0
prefix_files >"$WORK/files_after"
left="$(comm -13 "$WORK/files_before" "$WORK/files_after" | tr '\n' ' ')"
check "every file and folder the install added is gone${left:+ (left: $left)}" test -z "$left"
gone="$(comm -23 "$WORK/files_before" "$WORK/files_after" | tr '\n' ' ')"
check "nothing that was there before is gone${gone:+ (gone: $gone)}" test -z "$gone"
timeout 120 wine reg query "$KEY" >/dev/null 2>&1
check "the Add/Remove Programs key is gone" test $? -ne 0

check_tally_end
