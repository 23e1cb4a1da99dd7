# Shared by the scripts (sourced, not run): installs the Debian packages a
# task needs when any is missing, configures the repository's build/ folder
# and builds incrementally.
#
# Two tiers, so that rendering a frame does not install a test laboratory:
# what the command needs (a compiler, CMake and the image libraries), and
# what the tests add (GoogleTest and Google Benchmark, MinGW-w64 and Wine for
# the Windows module, clang for the sanitizer and fuzzing runs).

NERILUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NERILUNE_BUILD="$NERILUNE_ROOT/build"
# Written when the command and its module were last built completely; the
# fast path of scripts/nerilune runs the command directly while no source
# file is newer.
NERILUNE_STAMP="$NERILUNE_BUILD/.nerilune-built"
# The render tier is what `render -o caustics.png` needs and no more:
# OpenImageIO (TIFF, JPEG, WebP and DPX, and the tests' picture reader) brings
# about a gigabyte of libraries, so it comes with the test tier.
NERILUNE_RENDER_PACKAGES=(build-essential cmake pkg-config libpng-dev zlib1g-dev libopenexr-dev libimath-dev
                          libcli11-dev)
NERILUNE_TEST_PACKAGES=(libopenimageio-dev libgtest-dev libbenchmark-dev
                        # the Windows module and its tests under Wine on a virtual display
                        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb
                        frei0r-plugins-dev ffmpeg melt  # the frei0r plugin's header; the programs its tests run it in
                        # Kdenlive, its renderer and its window (on Xvfb, driven by xdotool) for its
                        # description of the plugin; Qt's qmllint for Shotcut's
                        kdenlive dbus-daemon xdotool qtdeclarative5-dev-tools
                        # the readers users open our files with (ImageMagick's OpenEXR coder is in -extra)
                        imagemagick libmagickcore-6.q16-6-extra
                        # a one-node Slurm cluster for the README's render-farm job array
                        slurm-wlm munge
                        # the sanitizer and fuzzing runs of scripts/test (clang with libFuzzer)
                        clang libclang-rt-14-dev ninja-build
                        # compiled objects shared by every build folder and clone
                        ccache
                        # the browser playground: clang's WebAssembly target and its C and C++
                        # libraries, and headless Chromium driven from Python for its tests
                        wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32 lld
                        chromium chromium-driver python3-selenium
                        # the packages people install (scripts/package): the man page made from
                        # --help, the Windows installer, and lintian's verdict on the Debian ones
                        help2man nsis lintian)
# Everything: scripts that test or measure install both tiers.
NERILUNE_PACKAGES=("${NERILUNE_RENDER_PACKAGES[@]}" "${NERILUNE_TEST_PACKAGES[@]}")

nerilune_log() { echo "nerilune: $*" >&2; }

nerilune_is_installed() {
  dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'
}

# nerilune_install_packages [PACKAGE...]: every package of both tiers when
# none is named. Quick when everything is there: one dpkg look-up each.
nerilune_install_packages() {
  local wanted=("$@") missing=() p
  [ ${#wanted[@]} -gt 0 ] || wanted=("${NERILUNE_PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    nerilune_is_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { nerilune_log "missing packages (${missing[*]}); run as root or install them"; return 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  nerilune_log "installing ${missing[*]}"
  # Read the package lists only when there are none yet or the install
  # cannot be done from the ones there are.
  if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    "${sudo[@]}" apt-get update >&2
  fi
  if ! "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2; then
    "${sudo[@]}" apt-get update >&2
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" >&2
  fi
}

# Whether the build folder was configured without OpenImageIO, which has
# been installed since.
nerilune_oiio_arrived() {
  [ -e "$NERILUNE_BUILD/.nerilune-without-oiio" ] && pkg-config --exists OpenImageIO 2>/dev/null
}

# Configures when the folder has never been configured completely: no
# generator's file yet, or a configure that failed or was interrupted (its
# mark stays until one finishes), so that a run after any failure recovers
# without deleting anything. Again when the tests are wanted but the folder
# was configured before their packages were there (by the render tier), and
# when OpenImageIO arrived after the folder was configured without it.
nerilune_configure() {
  local want_tests="${1:-}" mark="$NERILUNE_BUILD/.nerilune-configuring"
  # (A folder configured before the playground's toolchain was installed
  # has no page; configuring again finds the toolchain.)
  if [ ! -f "$NERILUNE_BUILD/CMakeCache.txt" ] || [ -e "$mark" ] ||
     { [ ! -f "$NERILUNE_BUILD/Makefile" ] && [ ! -f "$NERILUNE_BUILD/build.ninja" ]; } ||
     nerilune_oiio_arrived ||
     { [ -n "$want_tests" ] && [ ! -f "$NERILUNE_BUILD/tests/CTestTestfile.cmake" ]; } ||
     { [ -n "$want_tests" ] && [ ! -d "$NERILUNE_BUILD/web/site" ] && nerilune_is_installed wasi-libc; }; then
    mkdir -p "$NERILUNE_BUILD"
    touch "$mark"
    cmake -S "$NERILUNE_ROOT" -B "$NERILUNE_BUILD" -DCMAKE_BUILD_TYPE=Release >&2
    rm -f "$mark"
  fi
}

# nerilune_build [TARGET...]: everything when no target is named. A build
# that includes the command renews the stamp of the fast path; the stamp is
# taken before the build, so a file edited during it counts as newer.
nerilune_build() {
  local targets=() t stamps=0
  [ $# -eq 0 ] && stamps=1
  for t in "$@"; do
    targets+=(--target "$t")
    [ "$t" = nerilune ] && stamps=1
  done
  [ $stamps -eq 1 ] && touch "$NERILUNE_STAMP.new"
  cmake --build "$NERILUNE_BUILD" -j"$(nproc)" "${targets[@]}" >&2
  [ $stamps -eq 1 ] && mv -f "$NERILUNE_STAMP.new" "$NERILUNE_STAMP"
  return 0
}

# What rendering needs, and only that.
nerilune_setup_render() {
  nerilune_install_packages "${NERILUNE_RENDER_PACKAGES[@]}"
  nerilune_configure
  nerilune_build "$@"
}

# Everything the tests and benchmarks need.
nerilune_setup() {
  nerilune_install_packages
  nerilune_configure tests
  nerilune_build "$@"
}
