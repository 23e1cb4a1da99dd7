/*
 * Three lines go to standard output: the command's version, the effect's and the build's. Opening
 * the module through the host yields the effect's version word, which is unpacked into text; a
 * failed open changes only that line, never the exit status.
 */
#include "command/cli/version_command.h"

#include <iostream>

#include "command/cli/command_options.h"
#include "emulated_host/host.h"
#include "emulated_host/module_loader.h"

#ifndef NERILUNE_VERSION
// Both macros must be string literals, since they are joined to the literals beside them.
#define NERILUNE_VERSION "unknown"
#endif
#ifndef NERILUNE_BUILD_TYPE
#define NERILUNE_BUILD_TYPE "unknown"
#endif

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

// Clang is tested first because it defines __GNUC__ too.
std::string CompilerText() {
#if defined(__clang__)
  return "clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
#else
  return "an unknown compiler";
#endif
}

}  // namespace

std::string EffectVersionText(A_u_long v) {
  static const char* const kStages[] = {"development", "alpha", "beta", "release"};
  // The major version is split: three low bits at 19, four high bits at 26. So 525830 (1 << 19 | 3
  // << 9 | 6) reads "1.0.0 release, build 6".
  const unsigned version = ((v >> 19) & 0x7u) | (((v >> 26) & 0xFu) << 3);
  const unsigned sub = (v >> 15) & 0xFu;
  const unsigned patch = (v >> 11) & 0xFu;
  // The two-bit mask keeps the index within the four stages.
  const unsigned stage = (v >> 9) & 0x3u;
  const unsigned build = v & 0x1FFu;
  return std::to_string(version) + "." + std::to_string(sub) + "." + std::to_string(patch) + " " +
         kStages[stage] + ", build " + std::to_string(build);
}

int RunVersionCommand(const std::string& module_path) {
  std::cout << "nerilune " NERILUNE_VERSION "\n";
  const std::string path = UserModulePath(module_path);
  Host host;
  std::string error;
  if (host.Open(path, &error))
    std::cout << "effect " << host.registration().name << " " << EffectVersionText(host.global_setup().my_version)
              << " (" << path << ")\n";
  else
    std::cout << "effect: not loaded (" << error << ")\n";
  std::cout << "built with " << CompilerText() << ", " NERILUNE_BUILD_TYPE " build\n";
  return kExitOk;
}

}  // namespace nerilune_command
