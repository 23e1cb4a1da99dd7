/*
 * Takes one frame from options to a finished file. The plan is checked before the module is
 * loaded, and the settings are read after it, because they are parsed against the parameters the
 * opened host holds. The frame is then rendered, fitted to the full layer if needed and saved.
 * Each failure prints one message and returns at once: kExitUsage for bad options or settings,
 * kExitFailure for the rest.
 */
#include "standalone/render_command.h"

#include <chrono>
#include <iostream>

#include "platform/win_services.h"
#include "standalone/host.h"
#include "standalone/image_writer.h"
#include "standalone/interrupt.h"
#include "standalone/layer_image.h"
#include "standalone/module_loader.h"
#include "standalone/param_text.h"

namespace standalone {

namespace {

int Fail(int status, const std::string& message) {
  std::cerr << "nerilune: " << message << '\n';
  return status;
}

}  // namespace

int RunRenderCommand(const RenderOptions& options) {
  RenderPlan plan;
  std::string error;
  if (!MakeRenderPlan(options, &plan, &error)) return Fail(kExitUsage, error);

  Host host;
  if (plan.threads > 0) {
    host.SetThreadCount(plan.threads);
#ifndef _WIN32
    // The effect sizes its work batches by the processor count; let it see
    // the machine the user asked for.
    PlatformSetProcessorCount(static_cast<DWORD>(plan.threads));
#endif
  }
  const std::string module = options.module.empty() ? DefaultModulePath() : options.module;
  if (!host.Open(module, &error)) return Fail(kExitFailure, error);

  const A_long width = static_cast<A_long>(plan.width), height = static_cast<A_long>(plan.height);
  // Settings are applied in the order given. A bad one ends the command before rendering, though
  // earlier ones have already been set in the host.
  for (const std::string& text : options.settings) {
    ParsedSetting setting;
    if (!ParseSetting(host.params(), text, width, height, &setting, &error)) return Fail(kExitUsage, error);
    host.params().SetValue(setting.index, setting.value);
  }

  FrameSpec frame;
  frame.width = width;
  frame.height = height;
  frame.depth = plan.depth;
  frame.SetSeconds(plan.seconds);
  // InterruptFlag also installs the signal handlers, so they are in place before the render
  // starts.
  host.SetAbortFlag(InterruptFlag());

  const auto start = std::chrono::steady_clock::now();
  OutputWorld world;
  FrameResult result;
  const PF_Err err = host.RenderFrame(frame, &world, &result);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Tested before err, because a stopped render may also return an error code and would then be
  // reported as a failed one.
  if (InterruptFlag()->load()) return Fail(kExitFailure, "interrupted; nothing was written");
  if (err != PF_Err_NONE)
    return Fail(kExitFailure, "the render failed with code " + std::to_string(err) + "; nothing was written");

  // The effect may render only part of the layer; the file always shows all of it.
  OutputWorld layer;
  // Points to world or layer without owning either; both live until the save is done.
  const OutputWorld* picture = &world;
  const PF_EffectWorld& w = *world.world();
  // A world that already covers the scaled layer is saved without a copy. One of 100x50 pixels at
  // origin 10,20 goes through ComposeLayerImage.
  if (w.origin_x != 0 || w.origin_y != 0 || w.width != frame.ScaledWidth() || w.height != frame.ScaledHeight()) {
    if (!ComposeLayerImage(world, frame.ScaledWidth(), frame.ScaledHeight(), &layer))
      return Fail(kExitFailure, "out of memory for the picture; nothing was written");
    picture = &layer;
  }
  if (!SaveImage(*picture, plan.output, &error)) return Fail(kExitFailure, error);
  // The time covers RenderFrame, not the save. Adding 0.5 rounds it: 0.0126 s becomes 13.1 and
  // prints as 13 ms.
  std::cout << "wrote " << plan.output << " (" << width << "x" << height << ", " << plan.depth
            << (plan.depth == 32 ? "-bit float" : "-bit") << ", " << FormatNumber(plan.seconds) << " s) in "
            << static_cast<long>(elapsed * 1000 + 0.5) << " ms\n";
  return kExitOk;
}

}  // namespace standalone
