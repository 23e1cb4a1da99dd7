#include "command/cli/command_options.h"

#include "command/output/image_writer.h"

namespace nerilune_command {

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// -o's format, or --format's, which must agree with -o's extension.
bool ChooseFormat(const OutputPath& output, const std::optional<FormatChoice>& named, ImageFormat* format,
                  std::string* error) {
  // PNG is the starting choice and stands when the pictures go to standard output without
  // --format.
  ImageFormat by_path = ImageFormat::kPng;
  const bool has_path = !output.to_stdout && ImageFormatFromPath(output.text, &by_path);
  // A clash needs both: --format exr with -o a.png is refused, while --format alone decides for
  // standard output or an extension that names no format.
  if (named && has_path && named->format != by_path) {
    *error = "--format " + named->name + " does not match the extension of -o " + Quoted(output.text);
    return false;
  }
  *format = named ? named->format : by_path;
  return FormatWritable(*format, error);
}

}  // namespace

bool MakeRenderPlan(const RenderOptions& options, RenderPlan* plan, std::string* error) {
  *plan = RenderPlan{};
  plan->output = options.output.text;
  plan->output_name = options.output.name;
  plan->to_stdout = options.output.to_stdout;
  plan->quiet = options.quiet;
  if (!ChooseFormat(options.output, options.format, &plan->format, error)) return false;
  plan->image.format = plan->format;
  if (!ParseCompression(plan->format, options.compression, &plan->image.compression, error)) return false;
  if (options.half && plan->format != ImageFormat::kExr) {
    *error = "--half writes OpenEXR files with half floats; it needs an .exr output (or --format exr)";
    return false;
  }
  plan->image.half = options.half;
  if (options.exr_colors && plan->format != ImageFormat::kExr) {
    *error = "--exr-colors applies to OpenEXR files; the other formats hold the effect's sRGB values";
    return false;
  }
  plan->image.exr_colors = options.exr_colors.value_or(ExrColors::kLinear);
  plan->image.background = options.background;
  plan->width = options.size.width;
  plan->height = options.size.height;
  plan->depth = options.depth.value_or(DefaultDepth(plan->format));
  plan->downsample = options.downsample;
  plan->pixel_aspect = options.pixel_aspect;
  plan->region = options.region;
  plan->threads = options.threads.value_or(0);
  plan->image.threads = plan->threads;

  const bool sequence = options.frames || options.loop;
  if (options.time && sequence) {
    *error = "--time sets the time of a single frame; with --frames or --loop the frame numbers set the times";
    return false;
  }
  if (options.fps && options.loop) {
    *error = "--fps does not go with --loop: the loop's frame rate follows from \"Evolution Speed\" "
             "(N frames over one turn)";
    return false;
  }
  if (options.fps && !options.frames) {
    *error = "--fps needs --frames A-B (the time of frame n is n / fps)";
    return false;
  }
  if (options.time) plan->time = *options.time;
  if (options.loop) {
    plan->loop_frames = *options.loop;
    plan->has_frames = true;
    plan->first = 0;
    plan->last = plan->loop_frames - 1;
  }
  if (options.fps) plan->fps = *options.fps;
  if (options.frames) {
    plan->first = options.frames->first;
    plan->last = options.frames->last;
    plan->has_frames = true;
  }
  if (plan->FrameCount() > 1 && !plan->output_name.has_number && !plan->to_stdout) {
    *error = "-o needs #### or %04d where the frame number goes when rendering " +
             std::to_string(plan->FrameCount()) + " frames (e.g. caustics_####.png), not " +
             Quoted(options.output.text);
    return false;
  }
  return true;
}

}  // namespace nerilune_command
