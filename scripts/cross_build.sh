# The Windows cross build (sourced, not run): MinGW-w64 through the
# project's toolchain file. The folder is configured again on every call (a
# second or two), so that targets added since it was made are known to it.
#   nerilune_cross_build ROOT BUILD_DIR TARGET...
nerilune_cross_build() {
  local root="$1" build="$2"; shift 2
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" || return 1
  else
    cmake "$build" || return 1
  fi
  cmake --build "$build" --target "$@" -j2
}
