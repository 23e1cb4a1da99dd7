// Writes the plug-in property list to a file: the Windows build embeds the
// file as the module's "PIPL" resource, the Linux build leaves it beside the
// module. Both builds therefore carry the bytes of one generator.
#include <cstdio>
#include <vector>

#include "effect/entry/property_list.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  const std::vector<uint8_t> bytes = BuildPropertyList();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
