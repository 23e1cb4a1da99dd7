// What the text and picture fuzz targets share: the effect's own parameters,
// as the command holds them after set-up (the built module is loaded once
// per fuzzing process, so the targets parse against the real names, types
// and ranges rather than a stand-in that could drift from them), the input
// written to a file for the readers that take a path, and the failure that
// stops the fuzzer.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"

namespace fuzzing {

// A fresh copy of the parameters at their defaults.
inline emulated_host::ParamStore EffectDefaults() {
  static emulated_host::Host* host = [] {
    auto* h = new emulated_host::Host;
    std::string error;
    if (!h->Open(emulated_host::DefaultModulePath(), &error)) {
      std::fprintf(stderr, "nerilune fuzz: cannot open the effect module: %s\n", error.c_str());
      std::abort();
    }
    return h;
  }();
  return host->params();
}

// A file of this process holding the input, named with the extension the
// reader goes by. Written anew for every input, in memory (/dev/shm) where
// there is one: on a disk the writes cost more than the reading.
inline std::string WriteInputFile(const char* extension, const uint8_t* data, size_t size) {
  struct RemovedAtExit {
    std::string path;
    ~RemovedAtExit() { unlink(path.c_str()); }
  };
  static const RemovedAtExit file{[extension] {
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    if (access("/dev/shm", W_OK) == 0) folder = "/dev/shm";
    return folder + "/nerilune-fuzz-" + std::to_string(getpid()) + extension;
  }()};
  const std::string& path = file.path;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::fprintf(stderr, "nerilune fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "nerilune fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace fuzzing
