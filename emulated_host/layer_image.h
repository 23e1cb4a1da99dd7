// The picture of the whole layer from an output world that may cover only
// part of it (the effect's result rectangle): the world's pixels at their
// origin, fully transparent zero pixels everywhere else.
#pragma once

#include "emulated_host/output_world.h"

namespace emulated_host {

// dst becomes a width x height world of src's depth; false if it cannot be
// allocated.
bool ComposeLayerImage(const OutputWorld& src, A_long width, A_long height, OutputWorld* dst);

// The same for any rectangle of the layer: dst holds the layer's pixels of
// rect (left, top inclusive; right, bottom exclusive), its origin at the
// rectangle's top-left corner.
bool ComposeRegionImage(const OutputWorld& src, const PF_LRect& rect, OutputWorld* dst);

}  // namespace emulated_host
