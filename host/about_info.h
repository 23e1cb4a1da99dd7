// The About box's text, from the effect identity.
#pragma once

#include "ui/about_box.h"

AboutInfo EffectAboutInfo();
