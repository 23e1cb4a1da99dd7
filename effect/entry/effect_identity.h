// Who the effect is: one definition for registration, the property list,
// the About text and the messages.
#pragma once

#include <cstdint>

#ifndef NERILUNE_WEB_ADDRESS
#define NERILUNE_WEB_ADDRESS "https://tavoric.example"
#endif
#ifndef NERILUNE_WEB_DISPLAY
#define NERILUNE_WEB_DISPLAY "tavoric.example"
#endif

namespace identity {
constexpr const char* kDisplayName = "Nerilune";
constexpr const char* kMatchName = "Nerilune";
constexpr const char* kCategory = "Tavoric";
constexpr const char* kEntryPointName = "EffectMain";
constexpr const char* kMaker = "Tavoric";
constexpr const char* kMakerLine = "made by Tavoric";  // second line of the About text
constexpr const char* kVersionText = "Version 1.0.0";
constexpr int32_t kKind = 0x65464B54;  // 'eFKT'
constexpr int32_t kApiVersionMajor = 13;
constexpr int32_t kApiVersionMinor = 28;
constexpr int32_t kReservedInfo = 8;
// Version 1, sub-version 0, patch 0, stage release, build 6.
constexpr uint32_t kEffectVersion = 0x00080606;
constexpr int32_t kOutFlags = 0x02008024;
constexpr int32_t kOutFlags2 = 0x08001409;
// The maker's web address: full form (with scheme) and display form.
constexpr const char* kWebAddress = NERILUNE_WEB_ADDRESS;
constexpr const char* kWebDisplay = NERILUNE_WEB_DISPLAY;
}  // namespace identity
