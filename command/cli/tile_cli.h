// The texture options of `render` on the command line (tile_options.h),
// each word read into its value as it comes in (parsed_option.h).
#pragma once

#include <CLI/CLI.hpp>

#include "command/cli/parsed_option.h"
#include "command/cli/tile_options.h"

namespace nerilune_command {

inline void AddTileOptions(CLI::App* render, TileOptions* o, RefusedWord* refused) {
  render->add_flag("--tile", o->tile,
                   "Make the frame one period of a pattern repeating in x and y: a seamless texture tile");
  // An empty word is the default colour map, as "color" is.
  AddReadOption(render, "--map",
                "What the file holds: the colour picture, the height (one channel) or a tangent-space "
                "normal map (default color)",
                refused, Into(&o->map, ParseMapKind))
      ->type_name("{color,height,normal}");
  AddReadOption(render, "--normal-strength",
                "Relief of the normal map: heights 0 to 1 rise S times \"Pattern Size\" (default 0.25)", refused,
                IntoOptional(&o->normal_strength, ParseNormalStrength))
      ->type_name("S");
  AddReadOption(render, "--normal-y",
                "Green of the normal map points up the picture (OpenGL) or down "
                "it (DirectX) (default up)",
                refused, IntoOptional(&o->normal_y_up, ParseNormalY))
      ->type_name("{up,down}");
  AddReadOption(render, "--preview-tiles",
                "Write the picture repeated C times across and R times down, to check a tile", refused, IntoUnlessEmpty(&o->preview_tiles, ParsePreviewTiles))
      ->type_name("CxR");
}

}  // namespace nerilune_command
