// Writes the playground's parameter list (params.json) at build time: the
// effect's own parameter set-up, run through the playground's host, gives
// every parameter's name, type, ranges and default as the host sees them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "web/src/effect_session.h"
#include "web/src/param_manifest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_param_manifest OUTPUT.json\n";
    return 2;
  }
  web::EffectSession session;
  std::string error;
  if (!session.Open(&error)) {
    std::cerr << "write_param_manifest: " << error << "\n";
    return 1;
  }
  const std::string path = argv[1];
  const std::string temporary = path + ".new";
  std::ofstream out(temporary, std::ios::binary);
  out << web::ParamManifestJson(session.declared());
  out.close();
  // Replaced whole, so the page never loads half a list.
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << "write_param_manifest: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
