// nerilune: renders the Nerilune caustics effect without After Effects, by
// loading the effect module into the standalone host.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <string>

#include "standalone/command_options.h"
#include "standalone/params_command.h"
#include "standalone/render_command.h"

namespace {

constexpr const char* kExamples = R"(Examples:
  nerilune render -o caustics.png
  nerilune render -o frame.exr --depth 32 --size 3840x2160 --time 2.5
  nerilune render -o lines.png --set "Output=Lines Only" --set "Line Color=#FFD080"
  nerilune render -o seed7.png --set "Random Seed=7" --set "Position=400,300" --set "Rotation=30"
  nerilune params

Parameter names are the ones "nerilune params" lists (any case). Values:
numbers for sliders, degrees for angles, x,y in full-resolution layer pixels
for Position, #RRGGBB or r,g,b for colours, an item name or number for Output.

Exit status: 0 done, 1 the render or the write failed, 2 bad options or values.)";

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // A file-size limit should surface as a failed write, not end the process
  // before the temporary file is cleaned up.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  standalone::RenderOptions render_options;
  std::string params_module;

  CLI::App app{"Renders the Nerilune caustics effect to PNG or EXR files.", "nerilune"};
  app.footer(kExamples);
  app.require_subcommand(1);

  CLI::App* render = app.add_subcommand("render", "Render one frame to a .png or .exr file");
  render->add_option("-o,--output", render_options.output, "Output file, .png or .exr (default caustics.png)");
  render->add_option("--size", render_options.size, "Layer size WxH in pixels (default 1920x1080)");
  render->add_option("--depth", render_options.depth, "Bits per channel: 8, 16 or 32 (float) (default 8)");
  render->add_option("--time", render_options.time, "Time of the frame in seconds (default 0)");
  render->add_option("--threads", render_options.threads, "Worker threads (default: one per processor)");
  render->add_option("--set", render_options.settings, "Set a parameter: \"NAME=VALUE\" (repeatable)")
      ->allow_extra_args(false);
  render->add_option("--module", render_options.module, "Effect module to load (default: the one built with the command)");
  render->footer(kExamples);

  CLI::App* params = app.add_subcommand("params", "List the effect's parameters with ranges and defaults");
  params->add_option("--module", params_module, "Effect module to load (default: the one built with the command)");

  // CLI11 would only say that a command is missing; name the word it got.
  if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "render" && std::string(argv[1]) != "params") {
    std::cerr << "nerilune: unknown command \"" << argv[1] << "\"; the commands are render and params\n"
              << "Run \"nerilune --help\" for the options.\n";
    return standalone::kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "nerilune: " << e.what() << "\nRun \"nerilune --help\" for the options.\n";
    return standalone::kExitUsage;
  }

  try {
    if (render->parsed()) return standalone::RunRenderCommand(render_options);
    return standalone::RunParamsCommand(params_module);
  } catch (const std::exception& e) {
    std::cerr << "nerilune: " << e.what() << '\n';
    return standalone::kExitFailure;
  }
}
