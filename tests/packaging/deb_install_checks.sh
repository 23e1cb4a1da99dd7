#!/usr/bin/env bash
# What a user of the Debian package does, run as root inside a fresh
# Debian 12 root by `scripts/cleanroom --deb`: install the package with
# apt (which fetches its dependencies: nothing else is installed before),
# render from a folder of one's own, then install FFmpeg and melt and find
# the frei0r plugin from both with no variable set, find the OpenFX bundle,
# man page and completion, then remove and purge the package and look for
# anything of ours left behind; then, on the system so completed, install,
# remove, install and purge it again, comparing every file of the system.
#
# usage: deb_install_checks.sh PACKAGE.deb
# Leaves the command's frame at /root/caustics.png for the caller to
# measure, and ends with "N passed, N failed".
set -uo pipefail
deb="${1:?usage: $0 PACKAGE.deb}"
[ -f "$deb" ] || { echo "deb_install_checks: no package at $deb" >&2; exit 2; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C
unset FREI0R_PATH OFX_PLUGIN_PATH

source "$(dirname "${BASH_SOURCE[0]}")/../../test_support/check_tally.sh"
not_blank() { [ -s "$1" ] && [ "$(tr -d '\0' <"$1" | head -c 1 | wc -c)" -eq 1 ]; }

# Every file and link on the system, but the package manager's own records,
# caches and logs, and the scratch and home folders.
file_list() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /root -o -path /run \
    -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/cache -o -path /var/log \) -prune \
    -o \( -type f -o -type l \) -print | sort
}

# A machine in use has read its package lists; a root just made has none.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
  echo "== apt-get update (the new root has no package lists yet)"
  apt-get update >/tmp/update.log 2>&1 || { tail -20 /tmp/update.log; fail "apt-get update"; }
fi

echo "== apt-get install $deb"
if apt-get install -y "$deb" >/tmp/install.log 2>&1; then
  pass "apt-get install $(basename "$deb")"
else
  tail -20 /tmp/install.log; fail "apt-get install $(basename "$deb")"
fi
echo "   $(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' /tmp/install.log)"
grep -A100 'NEW packages will be installed' /tmp/install.log | sed -n '2,/^[^ ]/p' | sed '$d' | sed 's/^/  /'

echo "== the command, from /tmp"
cd /tmp
check "nerilune is on PATH at /usr/bin/nerilune" test "$(command -v nerilune)" = /usr/bin/nerilune
version="$(nerilune --version 2>&1)"
echo "$version" | sed 's/^/   /'
check "the command loads its module from /usr/lib/nerilune" \
  grep -qF '(/usr/lib/nerilune/Nerilune.so)' <<<"$version"
rm -f /tmp/x.png
check "nerilune render -o x.png in /tmp" nerilune render -q -o x.png
cp -f /tmp/x.png /root/caustics.png 2>/dev/null || true

echo "== the programs that load the frei0r plugin: FFmpeg and melt"
apt-get install -y --no-install-recommends ffmpeg melt >/tmp/tools.log 2>&1 ||
  { tail -20 /tmp/tools.log; fail "ffmpeg and melt installed"; }
echo "   $(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' /tmp/tools.log)"

echo "== FFmpeg finds the frei0r plugin (no FREI0R_PATH)"
ffmpeg -loglevel error -y -f lavfi -i "frei0r_src=size=320x180:framerate=25:filter_name=nerilune:filter_params=" \
  -frames:v 1 -f rawvideo -pix_fmt rgba /tmp/ffmpeg.rgba >/tmp/ffmpeg.log 2>&1 || cat /tmp/ffmpeg.log
check "ffmpeg frei0r_src=filter_name=nerilune writes a 320x180 frame" \
  bash -c 'not_blank() { [ -s "$1" ] && [ "$(tr -d "\0" <"$1" | head -c 1 | wc -c)" -eq 1 ]; };
           [ "$(stat -c %s /tmp/ffmpeg.rgba 2>/dev/null)" = 230400 ] && not_blank /tmp/ffmpeg.rgba'

echo "== melt finds the frei0r plugin (no FREI0R_PATH)"
melt -quiet frei0r.nerilune out=0 -profile atsc_720p_25 \
  -consumer avformat:/tmp/melt.rgba f=rawvideo pix_fmt=rgba real_time=-1 >/tmp/melt.log 2>&1 || cat /tmp/melt.log
check "melt frei0r.nerilune writes a 1280x720 frame" \
  bash -c "[ \"\$(stat -c %s /tmp/melt.rgba 2>/dev/null)\" = 3686400 ]"
not_blank /tmp/melt.rgba && pass "melt's frame is not blank" || fail "melt's frame is not blank"

echo "== the other files"
for f in /usr/OFX/Plugins/Nerilune.ofx.bundle/Contents/Linux-x86-64/Nerilune.ofx \
         /usr/OFX/Plugins/Nerilune.ofx.bundle/Contents/Resources/example.tavoric.Nerilune.png \
         /usr/share/kdenlive/generators/nerilune.xml /usr/share/shotcut/qml/filters/nerilune/meta.qml \
         /usr/share/man/man1/nerilune.1.gz /usr/share/doc/nerilune/copyright; do
  check "$f" test -s "$f"
done
check "the bash completion completes --set with parameter names" bash -c '
  source /usr/share/bash-completion/completions/nerilune
  compopt() { :; }
  COMP_WORDS=(nerilune render --set Cell); COMP_CWORD=3; _nerilune
  [[ " ${COMPREPLY[*]} " == *"Cell\ Size="* ]]'
dpkg -L nerilune | sort >/tmp/ours
while IFS= read -r p; do { [ -f "$p" ] || [ -L "$p" ]; } && echo "$p"; done </tmp/ours >/tmp/our_files
echo "   $(grep -c . /tmp/our_files) files in dpkg -L nerilune"

echo "== apt-get remove, then purge"
apt-get remove -y nerilune >/tmp/remove.log 2>&1 || { tail -20 /tmp/remove.log; fail "apt-get remove nerilune"; }
check "apt-get remove leaves no path of dpkg -L nerilune (but folders other packages share)" bash -c '
  while IFS= read -r p; do
    [ "$p" = /. ] || [ ! -e "$p" ] && continue
    [ -d "$p" ] && [ -n "$(dpkg -S "$p" 2>/dev/null | grep -v "^nerilune:")" ] && continue
    echo "   left: $p"; exit 1
  done </tmp/ours'
apt-get purge -y nerilune >/tmp/purge.log 2>&1 || { tail -20 /tmp/purge.log; fail "apt-get purge nerilune"; }
check "dpkg knows nothing of nerilune after purge" bash -c '! dpkg -s nerilune >/dev/null 2>&1'

# Every file of the system, compared: with its dependencies, FFmpeg and
# melt now in place, installing the package again adds its own files and
# nothing else, and removing or purging it takes the system back to the
# same files (the other packages' triggers did their work the first time).
echo "== install, remove, install, purge: the system's files before and after"
file_list >/tmp/files_without
apt-get install -y "$deb" >/tmp/install2.log 2>&1 || { tail -20 /tmp/install2.log; fail "apt-get install again"; }
file_list >/tmp/files_with
comm -13 /tmp/files_without /tmp/files_with >/tmp/added
check "installing adds exactly the package's $(grep -c . /tmp/our_files) files" cmp -s /tmp/added /tmp/our_files
check "installing removes no file" test -z "$(comm -23 /tmp/files_without /tmp/files_with)"
apt-get remove -y nerilune >/tmp/remove2.log 2>&1 || { tail -20 /tmp/remove2.log; fail "apt-get remove again"; }
file_list >/tmp/files_removed
diff /tmp/files_without /tmp/files_removed >/tmp/remove.diff
check "after apt-get remove the system has the same files as before the install" test ! -s /tmp/remove.diff
sed 's/^/   /' /tmp/remove.diff | head -20
apt-get install -y "$deb" >/tmp/install3.log 2>&1 || { tail -20 /tmp/install3.log; fail "apt-get install a third time"; }
apt-get purge -y nerilune >/tmp/purge2.log 2>&1 || { tail -20 /tmp/purge2.log; fail "apt-get purge again"; }
file_list >/tmp/files_purged
diff /tmp/files_without /tmp/files_purged >/tmp/purge.diff
check "after apt-get purge the system has the same files as before the install" test ! -s /tmp/purge.diff
sed 's/^/   /' /tmp/purge.diff | head -20

check_tally_end
