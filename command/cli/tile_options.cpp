#include "command/cli/tile_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "command/cli/command_options.h"
#include "command/output/image_writer.h"
#include "emulated_host/param_text.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Takes digits alone, so a sign, a space or an empty text is refused. The limit of three
// characters keeps atoi far from overflow; "1000" fails by its length, while "002" reads as 2.
// *out is written on success only.
bool ParseSmallCount(const std::string& text, int max, int* out) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const int v = std::atoi(text.c_str());
  if (v < 1 || v > max) return false;
  *out = v;
  return true;
}

// "Rotation" must stay 0 for the repeats to line up with the frame's edges.
bool CheckRotation(const ParamStore& params, std::string* error) {
  const int index = params.FindByName("Rotation");
  if (index < 0) return true;
  const StoredParam& p = params.at(index);
  // With keys, the plain value is ignored and the first key that is not 0 is the one reported:
  // keys of 0 and 45 give 45. The test is for exactly 0, so a full turn of 360 is refused too.
  const ParamValue* turned = p.keys.empty() && p.value.v[0] != 0.0 ? &p.value : nullptr;
  for (const Keyframe& key : p.keys)
    if (!turned && key.value.v[0] != 0.0) turned = &key.value;
  if (!turned) return true;
  *error = "--tile refuses a turned pattern: \"Rotation\" must be 0 (a turned pattern cannot repeat along the "
           "frame's edges), not " + FormatValue(p, *turned) + (p.keys.empty() ? "" : " at a key");
  return false;
}

// For the height and normal maps the effect renders its "Height Map".
bool UseHeightOutput(const std::string& map_name, ParamStore* params, std::vector<std::string>* notes,
                     std::string* error) {
  const int index = params->FindByName("Output");
  if (index < 0) {
    *error = "--map " + map_name + " needs the effect's \"Output\" parameter, which this module does not have";
    return false;
  }
  const StoredParam& p = params->at(index);
  if (!p.keys.empty()) {
    *error = "--map " + map_name + " renders the effect's \"Height Map\" output; \"Output\" cannot be keyframed";
    return false;
  }
  ParamValue height;
  std::string parse_error;
  // The item is looked up by its name, so its place in the popup does not matter, and a module
  // whose popup lacks it is refused with the reader's message.
  if (!ParseValue(p, "Height Map", 0, 0, &height, &parse_error)) {
    *error = "--map " + map_name + ": " + parse_error;
    return false;
  }
  const double chosen = p.value.v[0];
  // The note is for a choice that gets lost. An "Output" that is already "Height Map", or that
  // still has its default value, is switched without a word.
  if (chosen != height.v[0] && chosen != DefaultValue(p.def).v[0])
    notes->push_back("--map " + map_name + " renders \"Output\" as \"Height Map\", not " +
                     Quoted(FormatValue(p, p.value)));
  // Comes after the refusals above, so a false return leaves the parameters as they were.
  params->SetValue(index, height);
  return true;
}

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

// The words must match exactly, so "Height" is refused; *map then keeps its value.
bool ParseMapKind(const std::string& text, MapKind* map, std::string* error) {
  if (text.empty() || text == "color" || text == "colour") *map = MapKind::kColor;
  else if (text == "height") *map = MapKind::kHeight;
  else if (text == "normal") *map = MapKind::kNormal;
  else {
    *error = "--map takes color, height or normal, not " + Quoted(text);
    return false;
  }
  return true;
}

// Splits at the first x or X, so "2x3" gives 2 columns and 3 rows. In "2x3x4" the second x lands
// in the rows part and fails the digit test, and "2x" fails on its empty half. The columns are
// stored before the rows are read, so the grid is meaningful only when this returns true.
bool ParsePreviewTiles(const std::string& text, TileGrid* grid, std::string* error) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || !ParseSmallCount(text.substr(0, x), kMaxPreviewTiles, &grid->columns) ||
      !ParseSmallCount(text.substr(x + 1), kMaxPreviewTiles, &grid->rows)) {
    *error = "--preview-tiles takes CxR, the picture repeated C times across and R times down, with C and R "
             "whole numbers from 1 to " + std::to_string(kMaxPreviewTiles) + " (e.g. 2x2), not " + Quoted(text);
    return false;
  }
  return true;
}

// Without a default label a compiler can warn when a new kind has no case here.
const char* MapKindName(MapKind map) {
  switch (map) {
    case MapKind::kHeight: return "height";
    case MapKind::kNormal: return "normal";
    case MapKind::kColor: break;
  }
  return "color";
}

bool ParseNormalStrength(const std::string& text, double* strength, std::string* error) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also takes leading spaces, hexadecimal, "inf" and "nan"; the list of characters shuts
  // these out. The end pointer catches what the list lets through, such as "1e" or "1-2", where
  // reading stops early. An overflow such as 1e999 becomes infinity and fails the range test.
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.eE+-") == std::string::npos;
  if (!plain || end != text.c_str() + text.size() || !(v >= 0.0 && v <= kMaxNormalStrength)) {
    *error = "--normal-strength takes a number from 0 to 100 (the relief in \"Pattern Size\"s; 0.25 is the "
             "default, 0 gives a flat map), not " + Quoted(text);
    return false;
  }
  *strength = v;
  return true;
}

// The two names of the convention are accepted beside up and down, though the help lists only the
// latter.
bool ParseNormalY(const std::string& text, bool* up, std::string* error) {
  if (text == "up" || text == "opengl") *up = true;
  else if (text == "down" || text == "directx") *up = false;
  else {
    *error = "--normal-y takes up (OpenGL: green points up the picture) or down (DirectX), not " + Quoted(text);
    return false;
  }
  return true;
}

// Works on the unscaled plan and the parameters as the user set them. Of the parameters it may
// change "Output" alone, in its last step, so a refusal leaves them all as they were.
bool MakeTilePlan(const TileOptions& options, const RenderPlan& plan, ParamStore* params, TilePlan* tile,
                  std::vector<std::string>* notes, std::string* error) {
  *tile = TilePlan{};
  tile->map = options.map;
  tile->preview_columns = options.preview_tiles.columns;
  tile->preview_rows = options.preview_tiles.rows;
  const bool normal = tile->map == MapKind::kNormal;
  // Being given is what counts, not the value: --normal-strength 0.25 without --map normal is
  // refused although 0.25 is the default.
  if (options.normal_strength) {
    if (!normal) {
      *error = "--normal-strength shapes the normal map; it needs --map normal";
      return false;
    }
    tile->normal_strength = *options.normal_strength;
  }
  if (options.normal_y_up) {
    if (!normal) {
      *error = "--normal-y sets the normal map's convention; it needs --map normal";
      return false;
    }
    tile->normal_y_up = *options.normal_y_up;
  }
  const bool preview = tile->preview_columns * tile->preview_rows > 1;
  if (preview && plan.region) {
    *error = "--preview-tiles repeats the whole picture; leave out --region";
    return false;
  }

  tile->tile = options.tile;
  if (tile->tile) {
    // The period is the layer; at a reduced scale it must still be whole
    // output pixels, or the repeats would not meet at the file's edges.
    const long f = plan.downsample;
    // A width of 1920 at quarter resolution gives 480 whole pixels and passes; 1366 leaves a
    // remainder of 2 and is refused.
    if (plan.width % f != 0 || plan.height % f != 0) {
      *error = "--tile at --resolution " + std::string(ResolutionName(plan.downsample)) +
               " needs a --size whose sides divide by " +
               std::to_string(f) + " (the tile must be whole pixels at that scale), not " +
               std::to_string(plan.width) + "x" + std::to_string(plan.height);
      return false;
    }
    // A region of a colour or height tile is allowed, because those pixels do not depend on their
    // neighbours in the file.
    if (normal && plan.region) {
      *error = "--map normal with --tile needs the whole tile (the normals at its edges come from the opposite "
               "edge); leave out --region";
      return false;
    }
    if (!CheckRotation(*params, error)) return false;
    // These are layer pixels at full resolution, like the plan's own size, not pixels of the
    // reduced output.
    tile->tile_width = plan.width;
    tile->tile_height = plan.height;
  }
  // Before the render, not after it.
  if (tile->map != MapKind::kColor && plan.format != ImageFormat::kPng && plan.format != ImageFormat::kExr) {
    *error = "--map " + std::string(MapKindName(tile->map)) + " writes PNG (16 bits) or OpenEXR (float) files, not " +
             std::string(FormatName(plan.format));
    return false;
  }
  // Kept last because it changes the parameters, which no refusal after it would put back.
  if (tile->map != MapKind::kColor && !UseHeightOutput(MapKindName(tile->map), params, notes, error)) return false;
  return true;
}

void ApplyTilePlan(const TilePlan& tile, RenderPlan* render_plan, const ParamStore* params, SequenceJob* job,
                   TileOutcome* outcome) {
  const bool preview = tile.preview_columns * tile.preview_rows > 1;
  if (!tile.tile && tile.map == MapKind::kColor && !preview) return;  // the command's own path
  const RenderPlan& plan = *render_plan;
  job->frame.tile_width = static_cast<A_long>(tile.tile_width);
  job->frame.tile_height = static_cast<A_long>(tile.tile_height);
  if (tile.map != MapKind::kColor) {
    render_plan->depth = 32;  // heights as the effect computes them
    job->frame.depth = 32;
  }

  // Normals need each pixel's neighbours: a region is rendered one pixel
  // wider on every side the layer allows, and cut back after.
  std::optional<PF_LRect> crop;
  if (tile.map == MapKind::kNormal && plan.region) {
    const PF_LRect r = *plan.region;
    const A_long w = static_cast<A_long>(plan.OutputWidth()), h = static_cast<A_long>(plan.OutputHeight());
    const PF_LRect grown{r.left > 0 ? r.left - 1 : 0, r.top > 0 ? r.top - 1 : 0, r.right < w ? r.right + 1 : w,
                         r.bottom < h ? r.bottom + 1 : h};
    job->frame.request = grown;
    crop = PF_LRect{r.left - grown.left, r.top - grown.top, r.right - grown.left, r.bottom - grown.top};
  }

  const int pattern_index = params->FindByName("Pattern Size");
  const double downsample = plan.downsample;
  const double aspect = static_cast<double>(plan.pixel_aspect.num) / static_cast<double>(plan.pixel_aspect.den);
  const SequenceJob* running = job;
  job->save = [tile, crop, pattern_index, downsample, aspect, params, running, outcome, preview](
                  const OutputWorld& picture, const FrameResult& result, long frame, const OutputTarget& target,
                  std::string* error) {
    const std::string& file = target.name;
    if (tile.tile) {
      if (!result.tile) {
        *error = "the effect did not take the tile request (a module older than --tile?); " + file +
                 " was not written";
        return false;
      }
      if (!outcome->first) {
        outcome->first = result.tile;
      } else {
        const NeriluneTileReport& a = *outcome->first;
        const NeriluneTileReport& b = *result.tile;
        if (a.columns != b.columns || a.rows != b.rows || a.pattern_size_x != b.pattern_size_x ||
            a.pattern_size_y != b.pattern_size_y)
          outcome->varies = true;
      }
    }
    if (tile.map == MapKind::kColor) {
      // The job's format, so that standard output (which has no extension)
      // gets its pictures too.
      ImageSettings settings;
      settings.format = running->image.format;
      settings.threads = running->image.threads;
      OutputWorld sheet;
      if (preview && !RepeatWorld(picture, tile.preview_columns, tile.preview_rows, &sheet)) {
        *error = "out of memory for the --preview-tiles sheet of " + file;
        return false;
      }
      const OutputWorld& whole = preview ? sheet : picture;
      const PF_EffectWorld& w = *whole.world();
      return SaveImage(whole, PF_LRect{w.origin_x, w.origin_y, w.origin_x + w.width, w.origin_y + w.height},
                       settings, target, error);
    }
    // The maps are built in float arrays of their own (and a preview sheet
    // repeats them): one that does not fit says so, as a colour frame
    // does, rather than ending the command with the library's exception.
    try {
      MapImage map = HeightFromWorld(picture);
      if (tile.map == MapKind::kNormal) {
        // One "Pattern Size" in pixels of the picture, across (the pixel
        // aspect stretches a layer pixel) and down.
        double size_x = 0, size_y = 0;
        if (result.tile) {
          size_x = result.tile->pattern_size_x;
          size_y = result.tile->pattern_size_y;
        } else if (pattern_index >= 0) {
          size_x = size_y = params->ValueAt(pattern_index, running->clock.Seconds(frame)).v[0];
        }
        NormalStyle style;
        style.strength = tile.normal_strength;
        style.span_x = size_x / (downsample * aspect);
        style.span_y = size_y / downsample;
        style.y_up = tile.normal_y_up;
        style.wrap = tile.tile;
        map = NormalsFromHeight(map, style);
        if (crop) map = CropMap(map, crop->left, crop->top, crop->right - crop->left, crop->bottom - crop->top);
      }
      if (preview) map = RepeatMap(map, tile.preview_columns, tile.preview_rows);
      return SaveMapImage(map, target, error, running->image);
    } catch (const std::bad_alloc&) {
      *error = std::string("out of memory for the ") + (preview ? "--preview-tiles sheet" : "map") + " of " + file;
      return false;
    }
  };
}

std::string TileSummary(const TilePlan& tile, const TileOutcome& outcome, const ParamStore& params,
                        const SequenceJob& job) {
  const int pattern_index = params.FindByName("Pattern Size");
  // Taken at the time of the first frame, so it compares with the report of that frame when it is
  // the first one saved. 0 means there is no such parameter, and the "asked" part is left out.
  const double asked_pattern_size =
      pattern_index >= 0 ? params.ValueAt(pattern_index, job.clock.Seconds(job.first)).v[0] : 0.0;
  std::string text;
  // The report is empty when no picture went through the save callback, so the tile line needs
  // both tests.
  if (tile.tile && outcome.first) {
    const NeriluneTileReport& r = *outcome.first;
    text = "tile: " + std::to_string(r.columns) + " x " + std::to_string(r.rows) +
           " lattice cells repeating in x and y; \"Pattern Size\" " + Fixed(r.pattern_size_x, 1) + " across and " +
           Fixed(r.pattern_size_y, 1) + " down";
    if (asked_pattern_size > 0) text += " (asked " + FormatNumber(asked_pattern_size) + ")";
    if (outcome.varies) text += " in the first frame; other frames fit differently";
  }
  // Puts a line break between parts but none before the first, so the text never starts or ends
  // with an empty line.
  const auto line = [&text](const std::string& more) { text += (text.empty() ? "" : "\n") + more; };
  if (tile.map == MapKind::kHeight) line("height map: one channel, 0 on the lines to 1 at the highest domes");
  if (tile.map == MapKind::kNormal)
    line("normal map: tangent space, green " + std::string(tile.normal_y_up ? "up (OpenGL)" : "down (DirectX)") +
         ", relief " + FormatNumber(tile.normal_strength) + " x \"Pattern Size\"");
  if (tile.preview_columns * tile.preview_rows > 1) {
    // The rectangle is in output pixels: a 640x360 picture repeated 2 x 2 times reads as 1280x720
    // in all.
    const PF_LRect r = PictureRect(job.frame);
    line("preview: the picture repeated " + std::to_string(tile.preview_columns) + " x " +
         std::to_string(tile.preview_rows) + " times, " + std::to_string((r.right - r.left) * tile.preview_columns) +
         "x" + std::to_string((r.bottom - r.top) * tile.preview_rows) + " in all");
  }
  return text;
}

}  // namespace nerilune_command
