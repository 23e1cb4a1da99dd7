// The texture options of `render` on the command line (tile_options.h).
#pragma once

#include <CLI/CLI.hpp>

#include "command/cli/tile_options.h"

namespace standalone {

inline void AddTileOptions(CLI::App* render, TileOptions* o) {
  render->add_flag("--tile", o->tile,
                   "Make the frame one period of a pattern repeating in x and y: a seamless texture tile");
  render->add_option("--map", o->map,
                     "What the file holds: the colour picture, the height (one channel) or a tangent-space "
                     "normal map (default color)")
      ->type_name("{color,height,normal}");
  render->add_option("--normal-strength", o->normal_strength,
                     "Relief of the normal map: heights 0 to 1 rise S times \"Pattern Size\" (default 0.25)")
      ->type_name("S");
  render->add_option("--normal-y", o->normal_y, "Green of the normal map points up the picture (OpenGL) or down "
                                                "it (DirectX) (default up)")
      ->type_name("{up,down}");
  render->add_option("--preview-tiles", o->preview_tiles,
                     "Write the picture repeated C times across and R times down, to check a tile")
      ->type_name("CxR");
}

}  // namespace standalone
