/*
 * Fills a new AboutInfo from the identity constants on each call; EffectMain passes it straight to
 * AboutCommand.
 */
#include "effect/entry/about_info.h"

#include "effect/entry/effect_identity.h"

AboutInfo EffectAboutInfo() {
  AboutInfo info;
  info.display_name = identity::kDisplayName;
  info.maker_line = identity::kMakerLine;
  info.web_address = identity::kWebAddress;
  info.web_display = identity::kWebDisplay;
  info.version_line = identity::kVersionText;
  return info;
}
