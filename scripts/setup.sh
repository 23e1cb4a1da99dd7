# Shared by scripts/nerilune and scripts/test (sourced, not run): installs
# the Debian packages the build needs when any is missing, configures the
# repository's build/ folder once and builds incrementally.

NERILUNE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NERILUNE_BUILD="$NERILUNE_ROOT/build"
NERILUNE_PACKAGES=(build-essential cmake libpng-dev libopenexr-dev libcli11-dev
                   libgtest-dev libbenchmark-dev pkg-config
                   # the Windows module and its tests under Wine on a virtual display
                   g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xvfb
                   # the sanitizer and fuzzing runs of scripts/test (clang with libFuzzer)
                   clang libclang-rt-14-dev ninja-build)

nerilune_log() { echo "nerilune: $*" >&2; }

nerilune_is_installed() {
  dpkg -s "$1" 2>/dev/null | grep -q '^Status: install ok installed'
}

# Quick when everything is there: one dpkg look-up per package.
nerilune_install_packages() {
  local missing=() p
  for p in "${NERILUNE_PACKAGES[@]}"; do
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

nerilune_configure() {
  if [ ! -f "$NERILUNE_BUILD/CMakeCache.txt" ]; then
    cmake -S "$NERILUNE_ROOT" -B "$NERILUNE_BUILD" -DCMAKE_BUILD_TYPE=Release >&2
  fi
}

# nerilune_build [TARGET...]: everything when no target is named.
nerilune_build() {
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$NERILUNE_BUILD" -j"$(nproc)" "${targets[@]}" >&2
}

nerilune_setup() {
  nerilune_install_packages
  nerilune_configure
  nerilune_build "$@"
}
