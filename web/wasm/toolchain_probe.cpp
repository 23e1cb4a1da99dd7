// Compiled and linked when the build is configured: the playground is built
// only where clang, its wasm32-wasi C and C++ libraries, its runtime
// library and the WebAssembly linker all work together.
#include <cmath>
#include <string>

extern "C" __attribute__((export_name("probe"))) int probe(int n) {
  std::string text = std::to_string(n);
  return static_cast<int>(text.size()) + static_cast<int>(std::floor(std::sqrt(static_cast<double>(n))));
}
