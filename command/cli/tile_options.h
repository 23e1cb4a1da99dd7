// The `render` options for textures: --tile (the frame is one period of a
// pattern repeating in x and y), --map (the colour picture, the height or a
// normal map) and --preview-tiles (the picture repeated, to check a tile).
// The period is asked of the effect through the host's own tile suite; the
// maps are made here from the effect's "Height Map" output.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "emulated_host/param_store.h"
#include "command/output/sequence_render.h"
#include "command/output/texture_maps.h"

namespace nerilune_command {

using namespace emulated_host;  // the host the command is built on

struct RenderPlan;

constexpr int kMaxPreviewTiles = 16;
constexpr double kMaxNormalStrength = 100;
// The relief of the normal map: heights 0 to 1 rise this many times
// "Pattern Size" (a quarter: gentle domes, mostly blue, as normal maps go).
constexpr double kDefaultNormalStrength = 0.25;

enum class MapKind { kColor, kHeight, kNormal };

// --preview-tiles CxR: the picture repeated C times across, R times down.
struct TileGrid {
  int columns = 1;
  int rows = 1;
};

// The options as the command line read them (tile_cli.h); an empty
// optional was left out.
struct TileOptions {
  bool tile = false;
  MapKind map = MapKind::kColor;
  TileGrid preview_tiles;
  std::optional<double> normal_strength;  // from 0 to 100; kDefaultNormalStrength when left out
  std::optional<bool> normal_y_up;        // up (OpenGL) or down (DirectX); up when left out
};

// The checked options.
struct TilePlan {
  bool tile = false;
  MapKind map = MapKind::kColor;
  int preview_columns = 1;
  int preview_rows = 1;
  double normal_strength = kDefaultNormalStrength;
  bool normal_y_up = true;
  long tile_width = 0;  // the period: the layer, in full-resolution pixels
  long tile_height = 0;
};

// The words of the options, each read into its value; false with the
// message for exit status 2.
bool ParseMapKind(const std::string& text, MapKind* map, std::string* error);
bool ParsePreviewTiles(const std::string& text, TileGrid* grid, std::string* error);
bool ParseNormalStrength(const std::string& text, double* strength, std::string* error);
bool ParseNormalY(const std::string& text, bool* up, std::string* error);
// The word --map takes for a kind (messages name the map by it).
const char* MapKindName(MapKind map);

// Checks the options against each other, the render plan and the
// parameters, once
// those are set, and points "Output" at "Height Map" for --map height and
// normal (a note says so when that replaces another output someone chose).
// False with a message for exit status 2.
bool MakeTilePlan(const TileOptions& options, const RenderPlan& plan, ParamStore* params, TilePlan* tile,
                  std::vector<std::string>* notes, std::string* error);

// What the effect reported of the tiles of a run.
struct TileOutcome {
  std::optional<NeriluneTileReport> first;
  bool varies = false;  // another frame's fit differed from the first's
};

// Sets the job up: the period asked of the effect, float renders for the
// maps (the plan's depth too, for the summary), a request one pixel wider
// around a region for normals, and the writer of maps and preview sheets.
// params and outcome must outlive the job's run; outcome collects the
// effect's reports.
void ApplyTilePlan(const TilePlan& tile, RenderPlan* plan, const ParamStore* params, SequenceJob* job,
                   TileOutcome* outcome);

// Lines for the summary ("" when there is nothing to say): the fit of the
// tile against the "Pattern Size" asked at the job's first frame, and the
// map's convention.
std::string TileSummary(const TilePlan& tile, const TileOutcome& outcome, const ParamStore& params,
                        const SequenceJob& job);

}  // namespace nerilune_command
