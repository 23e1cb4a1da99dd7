// The plain records that carry the pattern from the construction passes to
// the shading: one cell (or circular bubble) site, one junction link, one
// junction bubble.
#pragma once

#include <cstdint>

#include "effect/pattern/outline_directions.h"

// One cell of the cell grid, one bubble as a round site, or one entry of a
// tile's site list.
struct CellSite {
  double x, y;            // centre, pattern units
  double base_radius;     // profile outset + mean raw radius (circles: radius)
  double min_radius;      // smallest profile entry (circles: 0)
  double max_radius;      // largest profile entry (circles: radius)
  double field_scale;     // multiplier of this site's distance term
  double edge_bias;       // added to edge estimates involving this site
  double noise_weight;    // weight of the line-width offset in the edge term
  int32_t shaped;         // 1: outline is profile; 0: circle of base_radius
  uint8_t removed;        // 1: the cell does not exist
  int32_t col, row;       // lattice cell
  int32_t link_start;     // index of its first CellLink (cell index * 48)
  int32_t link_count;     // 0 .. 48
  double profile[kOutlineDirections];  // boundary radius toward direction k
};

// A junction where the owner cell meets two neighbours, a and b.
struct CellLink {
  int32_t col_a, row_a, col_b, row_b;
};

// Room for a cell's links: one per outline direction at the most.
constexpr int kLinksPerCell = kOutlineDirections;

// One junction bubble (candidate or accepted).
struct BubbleRecord {
  double x, y;              // centre of the open gap
  double edge_distance;     // field at the centre (cells only)
  double line_half_width;   // local half line width at the centre
  double radius_cap;        // upper bound of the radius
  double rank;              // decides which bubble yields in an overlap
  double radius;            // after sizing; <= 0 means no bubble
  double grown_radius;      // after the overlap pass
  int32_t col, row;         // the cell that recorded the junction
  double vertex_x, vertex_y;  // the junction vertex before centring
};

// The default element of a growing CellSite array: all zero except the two
// multipliers, which are neutral at 1.
inline CellSite DefaultCellSite() {
  CellSite site{};
  site.field_scale = 1.0;
  site.noise_weight = 1.0;
  return site;
}
