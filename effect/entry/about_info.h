// The About box's text, from the effect identity.
#pragma once

#include "effect/ui/about_box.h"

AboutInfo EffectAboutInfo();
