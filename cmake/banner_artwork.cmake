# The banner artwork of the effect controls is kept as a picture,
# effect/resources/banner_artwork.ppm, and compiled into the user-interface
# library as a byte array written at build time into the build folder.
set(NERILUNE_BANNER_PPM ${CMAKE_SOURCE_DIR}/effect/resources/banner_artwork.ppm)
set(NERILUNE_BANNER_SOURCE ${CMAKE_BINARY_DIR}/generated/banner_artwork.cpp)
add_custom_command(OUTPUT ${NERILUNE_BANNER_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${NERILUNE_BANNER_PPM} -DOUTPUT=${NERILUNE_BANNER_SOURCE}
    -DHEADER=effect/ui/banner_artwork.h -DSYMBOL=kBannerArtwork
    -DWIDTH_NAME=kBannerArtworkWidth -DHEIGHT_NAME=kBannerArtworkHeight
    -P ${CMAKE_SOURCE_DIR}/cmake/embed_ppm.cmake
  DEPENDS ${NERILUNE_BANNER_PPM} ${CMAKE_SOURCE_DIR}/cmake/embed_ppm.cmake
  COMMENT "Embedding the banner artwork"
  VERBATIM)
target_sources(nerilune_ui PRIVATE ${NERILUNE_BANNER_SOURCE})
