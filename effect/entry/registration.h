// Registration: tells the host who the effect is before any command.
#pragma once

#include "interfaces/after_effects/ae_effect.h"

// Calls the host's registration callback once with the effect's identity
// and returns its result unchanged.
PF_Err RegisterEffect(void* data, PF_PluginDataCB2 callback);
