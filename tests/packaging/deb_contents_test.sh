#!/usr/bin/env bash
# The Debian packages as CPack makes them from this build, looked at without
# installing them (scripts/cleanroom --deb installs them on a fresh system):
#   - every file where it belongs under /usr, and nothing outside /usr;
#   - Depends computed from the binaries (libc, libpng, OpenEXR; OpenImageIO
#     only for nerilune-oiio), the version the project's;
#   - the command, unpacked anywhere, runs its own module from there, and
#     the OpenImageIO plug-in's package unpacked beside it is found;
#   - the man page gzipped with no name or time, the completion valid bash;
#   - lintian reports no error and no warning (those we keep are overridden
#     in the package, each with its reason).
#
# usage: deb_contents_test.sh --build DIR --version VERSION --work DIR [--oiio]
set -uo pipefail
BUILD="" VERSION="" WORK="" OIIO=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --version) VERSION="$2"; shift 2 ;;
    --work) WORK="$2"; shift 2 ;;
    --oiio) OIIO=1; shift ;;
    *) echo "deb_contents_test: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$BUILD" ] && [ -n "$VERSION" ] && [ -n "$WORK" ] ||
  { echo "usage: $0 --build DIR --version VERSION --work DIR [--oiio]" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/../../test_support/check_tally.sh"

echo "== cpack"
rm -rf "$WORK" && mkdir -p "$WORK"
cmake --build "$BUILD" --target nerilune_packaged -j2 >"$WORK/build.log" 2>&1 ||
  { tail -30 "$WORK/build.log"; echo "FAIL: building what the packages hold"; exit 1; }
# Into this test's folder, not the one scripts/package uses.
(cd "$BUILD" && cpack --config CPackConfig.cmake -B "$WORK/cpack") >"$WORK/cpack.log" 2>&1 ||
  { tail -30 "$WORK/cpack.log"; echo "FAIL: cpack"; exit 1; }
MAIN="$WORK/cpack/nerilune_${VERSION}_amd64.deb"
OIIO_DEB="$WORK/cpack/nerilune-oiio_${VERSION}_amd64.deb"
check "nerilune_${VERSION}_amd64.deb made" test -s "$MAIN"
echo "   $(basename "$MAIN"): $(stat -c %s "$MAIN") bytes"

# ---- the main package ----------------------------------------------------------
echo "== nerilune"
dpkg-deb -c "$MAIN" | awk '{ print $NF }' | sed 's#^\./#/#' | sort >"$WORK/main.list"
for path in /usr/bin/nerilune /usr/lib/nerilune/Nerilune.so /usr/lib/nerilune/Nerilune.pipl \
            /usr/lib/nerilune/libnerilune_platform.so /usr/lib/frei0r-1/nerilune.so \
            /usr/OFX/Plugins/Nerilune.ofx.bundle/Contents/Linux-x86-64/Nerilune.ofx \
            /usr/OFX/Plugins/Nerilune.ofx.bundle/Contents/Resources/example.tavoric.Nerilune.png \
            /usr/share/kdenlive/generators/nerilune.xml /usr/share/shotcut/qml/filters/nerilune/meta.qml \
            /usr/share/shotcut/qml/filters/nerilune/ui.qml /usr/share/man/man1/nerilune.1.gz \
            /usr/share/bash-completion/completions/nerilune /usr/share/doc/nerilune/copyright \
            /usr/share/doc/nerilune/changelog.gz /usr/share/lintian/overrides/nerilune; do
  check "holds $path" grep -qxF "$path" "$WORK/main.list"
done
outside="$(grep -v -e '^/$' -e '^/usr/' "$WORK/main.list" | tr '\n' ' ')"
check "nothing outside /usr${outside:+ ($outside)}" test -z "$outside"
check "the OpenImageIO plug-in is not in it" bash -c "! grep -q nerilune_oiio '$WORK/main.list'"
check "Package nerilune, Version $VERSION, Architecture amd64" test \
  "$(dpkg-deb -f "$MAIN" Package Version Architecture | tr '\n' ' ')" = \
  "Package: nerilune Version: $VERSION Architecture: amd64 "
depends="$(dpkg-deb -f "$MAIN" Depends)"
echo "   Depends: $depends"
for lib in libc6 libstdc++6 libpng16-16 libopenexr; do
  check "Depends names $lib (computed by dpkg-shlibdeps)" grep -q "\\b$lib" <<<"$depends"
done
check "Depends names no OpenImageIO" bash -c "! grep -qi openimageio <<<'$depends'"

# ---- the files, unpacked --------------------------------------------------------
rm -rf "$WORK/root" && dpkg-deb -x "$MAIN" "$WORK/root"
version_text="$(cd /tmp && "$WORK/root/usr/bin/nerilune" --version 2>&1)"
check "the unpacked command runs its own module (usr/lib/nerilune beside usr/bin)" \
  grep -qF "($WORK/root/usr/lib/nerilune/Nerilune.so)" <<<"$version_text"
check "the unpacked command renders a frame from another folder" bash -c \
  "cd /tmp && '$WORK/root/usr/bin/nerilune' render -q --size 64x36 -o '$WORK/frame.png' && test -s '$WORK/frame.png'"
man="$WORK/root/usr/share/man/man1/nerilune.1.gz"
# gzip -n: no name (flag bit 3) and a zero time in the header.
check "the man page is gzipped with no name or time" \
  test "$(od -An -tu1 -j3 -N5 "$man" | tr -s ' ')" = " 0 0 0 0 0"
check "the man page has the commands' help" bash -c "zcat '$man' | grep -q '^\\.SS render' && zcat '$man' | grep -q -- '--frames'"
check "the man page names version $VERSION" bash -c "zcat '$man' | grep -q '^\\.TH NERILUNE \"1\" .*\"nerilune $VERSION\"'"
check "the completion is valid bash and completes parameter names" bash -c "
  source '$WORK/root/usr/share/bash-completion/completions/nerilune'
  compopt() { :; }
  COMP_WORDS=(nerilune render --set Pattern); COMP_CWORD=3; _nerilune
  [ \"\${COMPREPLY[*]}\" = 'Pattern\\ Size=' ]"
check "the changelog's top entry is version $VERSION" \
  bash -c "zcat '$WORK/root/usr/share/doc/nerilune/changelog.gz' | head -1 | grep -qF 'nerilune ($VERSION)'"

# ---- the OpenImageIO plug-in's package --------------------------------------------
if [ "$OIIO" -eq 1 ]; then
  echo "== nerilune-oiio"
  check "nerilune-oiio_${VERSION}_amd64.deb made" test -s "$OIIO_DEB"
  dpkg-deb -c "$OIIO_DEB" | awk '{ print $NF }' | sed 's#^\./#/#' | sort >"$WORK/oiio.list"
  for path in /usr/lib/nerilune/nerilune_oiio.so /usr/share/doc/nerilune-oiio/copyright \
              /usr/share/doc/nerilune-oiio/changelog.gz; do
    check "holds $path" grep -qxF "$path" "$WORK/oiio.list"
  done
  oiio_depends="$(dpkg-deb -f "$OIIO_DEB" Depends)"
  echo "   Depends: $oiio_depends"
  check "Depends names nerilune (= $VERSION)" grep -qF "nerilune (= $VERSION)" <<<"$oiio_depends"
  check "Depends names OpenImageIO's library (computed)" grep -q 'libopenimageio' <<<"$oiio_depends"
  # Unpacked beside the command, it is the plug-in the command loads (the
  # loader's log names the file: the build's own copy would do as well).
  dpkg-deb -x "$OIIO_DEB" "$WORK/root"
  (cd /tmp && LD_DEBUG=files "$WORK/root/usr/bin/nerilune" render -q --size 64x36 -o "$WORK/frame.tif") \
    >"$WORK/tiff.log" 2>&1
  check "with it unpacked beside the command, the command writes a TIFF" test -s "$WORK/frame.tif"
  check "... through the unpacked plug-in" \
    grep -qF "file=$WORK/root/usr/lib/nerilune/nerilune_oiio.so" "$WORK/tiff.log"
fi

# ---- lintian ------------------------------------------------------------------------
if command -v lintian >/dev/null; then
  echo "== lintian"
  lintian "$WORK"/cpack/*.deb >"$WORK/lintian.log" 2>&1
  sed 's/^/   /' "$WORK/lintian.log"
  check "lintian: no error and no warning" bash -c "! grep -qE '^[EW]: ' '$WORK/lintian.log'"
else
  echo "   (lintian is not installed: scripts/setup.sh installs it with the test packages)"
fi

check_tally_end
