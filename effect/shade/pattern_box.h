// Points and axis-aligned boxes of pattern space: a tile, a block or a test
// rectangle maps its corners into pattern space, and everything that can
// reach it is looked for around the box that holds them.
#pragma once

struct PatternPoint {
  double u, v;
};

struct PatternBox {
  double u_min, v_min, u_max, v_max;
};

// The smallest box that holds the four points (corners of a rectangle after
// the turn of the mapping). A coordinate that is not a number is passed
// over; with none left the box stays inverted ({1e30, 1e30, -1e30, -1e30}).
inline PatternBox BoxAround(const PatternPoint (&corners)[4]) {
  PatternBox box = {1e30, 1e30, -1e30, -1e30};
  for (const PatternPoint& c : corners) {
    if (c.u < box.u_min) box.u_min = c.u;
    if (c.u > box.u_max) box.u_max = c.u;
    if (c.v < box.v_min) box.v_min = c.v;
    if (c.v > box.v_max) box.v_max = c.v;
  }
  return box;
}

// The box grown by margin on every side.
inline PatternBox GrownBy(const PatternBox& box, double margin) {
  return {box.u_min - margin, box.v_min - margin, box.u_max + margin, box.v_max + margin};
}
