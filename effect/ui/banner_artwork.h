// The banner artwork, stored in the module's read-only data: 480 x 120
// pixels, 3 bytes each (red, green, blue), rows from the top without gaps.
// Drawn at half size it fills the 240 x 60 banner row at twice the
// resolution. The picture is effect/resources/banner_artwork.ppm (made by
// effect/resources/make_banner_art.py); the build compiles its pixels in
// (cmake/banner_artwork.cmake).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kBannerArtworkWidth = 480;
constexpr int32_t kBannerArtworkHeight = 120;
constexpr size_t kBannerArtworkBytes = size_t{kBannerArtworkWidth} * kBannerArtworkHeight * 3;

extern const uint8_t kBannerArtwork[kBannerArtworkBytes];
