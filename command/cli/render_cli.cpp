#include "command/cli/render_cli.h"

#include <string>

#include "command/cli/tile_cli.h"
#include "command/output/image_encoder.h"

namespace nerilune_command {

namespace {

// --region lies inside the output, whose size --size and --resolution set:
// both are added before it, so their values are read by the time it is.
WordReader RegionInsideTheOutput(const RenderOptions* r, std::optional<PF_LRect>* region) {
  // The lambda keeps pointers and reads the size and the scale when a word arrives, not when the
  // option is added, so it sees what the same command line gave.
  return [r, region](const std::string& word, std::string* error) {
    // An empty word is accepted and leaves *region as it was.
    if (word.empty()) return true;
    const long f = r->downsample;
    PF_LRect rect;
    // Both sides round up, so a partly covered last pixel still counts: a width of 1921 at third
    // resolution gives (1921 + 2) / 3 = 641. *region is set only after the word has passed.
    if (!ParseRegion(word, (r->size.width + f - 1) / f, (r->size.height + f - 1) / f, &rect, error)) {
      // At a reduced scale the bounds are smaller than --size, so the message names the scale they
      // belong to.
      if (f > 1) *error += " (" + std::string(ResolutionName(r->downsample)) + " resolution)";
      return false;
    }
    *region = rect;
    return true;
  };
}

}  // namespace

void AddRenderOptions(CLI::App* render, RenderOptions* r, RefusedWord* refused) {
  AddReadOption(render, "-o,--output",
                "Output file, .png .exr .tif .jpg .webp .dpx, or - for standard output; #### or %04d marks "
                "the frame number, \\# is a literal # (default caustics.png); missing folders are created",
                refused, Into(&r->output, ParseOutputPath))
      ->type_name("FILE");
  AddReadOption(render, "--size", "Layer size in full-resolution pixels (default 1920x1080)", refused,
                Into(&r->size, ParseSize))
      ->type_name("WxH");
  AddReadOption(render, "--resolution", "Render scale (default full)", refused,
                Into(&r->downsample, ParseResolution))
      ->type_name("{full,half,third,quarter}");
  AddReadOption(render, "--pixel-aspect", "Pixel aspect ratio (default 1/1)", refused,
                Into(&r->pixel_aspect, ParsePixelAspect))
      ->type_name("N/D");
  AddReadOption(render, "--region", "Render only this rectangle of the output (pixels at the render scale)",
                refused, RegionInsideTheOutput(r, &r->region))
      ->type_name("X,Y,W,H");
  AddReadOption(render, "--depth", "Bits per channel the effect renders in; 32 is float (default 32 for .exr, else 8)",
                refused, IntoOptional(&r->depth, ParseDepth))
      ->type_name("{8,16,32}");
  AddReadOption(render, "--format", "File format by name instead of by extension (default png for -o -)", refused,
                IntoOptional(&r->format, ParseFormatName))
      ->type_name("{png,exr,tiff,jpeg,webp,dpx}");
  // What --compression may be depends on the format: MakeRenderPlan checks it.
  render->add_option("--compression", r->compression,
                     "PNG level 0-9 (default " + std::to_string(kDefaultPngCompression) +
                         "); EXR none, zip (default), piz, dwaa, ...; TIFF none, lzw, zip; JPEG quality 1-100")
      ->type_name("C");
  render->add_flag("--half", r->half, "OpenEXR with half floats (16 bits per channel) instead of float");
  AddReadOption(render, "--exr-colors",
                "OpenEXR values: linear light, Rec. 709 primaries (default), or the effect's sRGB values", refused,
                IntoOptional(&r->exr_colors, ParseExrColors))
      ->type_name("{linear,as-rendered}");
  AddReadOption(render, "--background",
                "Lay the picture over this colour and write it without alpha (JPEG, which has no alpha: "
                "black by default)",
                refused, IntoOptional(&r->background, ParseBackground))
      ->type_name("COLOR");
  AddReadOption(render, "--time", "Time of a single frame (default 0)", refused, IntoOptional(&r->time, ParseTime))
      ->type_name("SECONDS");
  AddReadOption(render, "--frames", "Render frames A to B (or one frame A)", refused,
                IntoOptional(&r->frames, ParseFrames))
      ->type_name("A-B");
  AddReadOption(render, "--fps", "Frames per second for --frames: 24, 29.97, 30000/1001 (default 30)", refused,
                IntoOptional(&r->fps, ParseFps))
      ->type_name("FPS");
  AddReadOption(render, "--loop", "Render N frames over one turn of the evolution (a seamless loop)", refused,
                IntoOptional(&r->loop, ParseLoop))
      ->type_name("N");
  // Parameter text is read once the module has declared its parameters.
  render->add_option("--set", r->settings, "Set a parameter (repeatable)")
      ->type_name("NAME=VALUE")
      ->allow_extra_args(false);
  render->add_option("--key", r->keys, "Keyframe a parameter (repeatable)")
      ->type_name("NAME=VALUE@SECONDS")
      ->allow_extra_args(false);
  render->add_option("--params", r->params_file, "Read NAME=VALUE lines from FILE (- for standard input)")
      ->type_name("FILE");
  AddReadOption(render, "--threads", "Worker threads (default: one per processor it may run on)", refused,
                IntoOptional(&r->threads, ParseThreads))
      ->type_name("N");
  render->add_flag("--overwrite,!--no-overwrite", r->overwrite,
                   "Replace existing files (the default), or refuse to start when any exists");
  render->add_flag("--skip-existing", r->skip_existing,
                   "Leave frames whose file exists as they are and render the rest (to resume a sequence)");
  render->add_flag("-q,--quiet", r->quiet, "No progress bar and no summary");
  render->add_option("--module", r->module, "Effect module to load (default: the one built with the command)")
      ->type_name("FILE");
  AddTileOptions(render, &r->tiling, refused);  // --tile, --map, --preview-tiles, --normal-*
}

}  // namespace nerilune_command
