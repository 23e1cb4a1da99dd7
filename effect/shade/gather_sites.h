// The private site list of a tile (or of a height-map block): every cell,
// junction bubble and fine bubble that can influence a box of pattern space.
#pragma once

#include "effect/render/render_settings.h"
#include "effect/render/work_buffers.h"
#include "effect/shade/wave.h"

// Fills half's sites, site_count, site_refs and source from workspace, in
// list order: cells row by row, junction bubbles by ascending index, fine
// bubbles row by row. Invalidates half's block cache, if it has one. After a
// failed growth the list holds the entries that fit.
void GatherSites(const RenderSettings& settings, const PatternBox& box, BandWorkspace* workspace,
                 TileScratch& half);

// Lattice margin around a box: how many rows past its edge a feature can
// still reach into it.
int32_t GatherLatticeMargin(const RenderSettings& settings);
