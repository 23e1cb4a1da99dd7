// The spacing of the hexagonal lattice the cells grow from, in pattern
// units: rows are sqrt(3)/2 columns apart, so a lattice cell has unit area.
// Whatever maps a pattern position to its lattice cell, or sizes a grid of
// cells, divides by these.
#pragma once

constexpr double kLatticeColumnSpacing = 1.07457;
constexpr double kLatticeRowSpacing = 0.930604914078;
