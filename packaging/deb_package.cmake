# The Debian packages, made by CPack from the install rules
# (`cpack --config build/CPackConfig.cmake`, or scripts/package):
#   nerilune       the command in /usr/bin, the module in /usr/lib/nerilune,
#                  the frei0r plugin in /usr/lib/frei0r-1 with the Kdenlive and
#                  Shotcut descriptions, the OpenFX bundle in /usr/OFX/Plugins,
#                  the man page and the bash completion;
#   nerilune-oiio  the plug-in that writes TIFF, JPEG, WebP and DPX. It is a
#                  package of its own because its Depends is OpenImageIO,
#                  about a gigabyte of libraries that PNG and OpenEXR renders
#                  never load (the reason the render set-up leaves it out).
# Installed under /usr whatever the build's own prefix; the Depends of each
# are computed from its binaries by dpkg-shlibdeps.

# Every package carries its copyright and changelog in
# /usr/share/doc/<package>, as Debian policy asks; the changelog's top entry
# is this version. The version has no Debian revision (we are the makers,
# so the packages are native ones), and a native package's changelog is
# changelog.gz, not changelog.Debian.gz.
set(NERILUNE_DEB_DOC ${CMAKE_CURRENT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in ${NERILUNE_DEB_DOC}/changelog @ONLY)
add_custom_command(OUTPUT ${NERILUNE_DEB_DOC}/changelog.gz
  COMMAND gzip -9n -c ${NERILUNE_DEB_DOC}/changelog > ${NERILUNE_DEB_DOC}/changelog.gz
  DEPENDS ${NERILUNE_DEB_DOC}/changelog
  COMMENT "Compressing the Debian changelog" VERBATIM)
add_custom_target(nerilune_deb_changelog ALL DEPENDS ${NERILUNE_DEB_DOC}/changelog.gz)

# A package's own files: its copyright and changelog, and what lintian says
# of it that we keep, each with its reason.
function(nerilune_deb_package_files package component overrides)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${NERILUNE_DEB_DOC}/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/${overrides} DESTINATION share/lintian/overrides
    RENAME ${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
set(NERILUNE_DEB_COMPONENTS Unspecified frei0r ofx)
nerilune_deb_package_files(nerilune Unspecified lintian-overrides)
if(TARGET nerilune_oiio)
  list(APPEND NERILUNE_DEB_COMPONENTS oiio)
  nerilune_deb_package_files(nerilune-oiio oiio oiio-lintian-overrides)
endif()

# (CMakeLists.txt at the top keeps CPack from building everything first.)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nerilune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tavoric)
set(CPACK_PACKAGE_CONTACT "Tavoric <packages@tavoric.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # nerilune_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NERILUNE_WEB_ADDRESS})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${NERILUNE_DEB_COMPONENTS})
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)

set(CPACK_DEBIAN_NERILUNE_PACKAGE_NAME nerilune)
set(CPACK_DEBIAN_NERILUNE_PACKAGE_SECTION graphics)
# (CPack indents the lines after the first and turns an empty line into
# the " ." of a new paragraph.)
set(CPACK_DEBIAN_NERILUNE_DESCRIPTION "caustics generator effect for the command line, FFmpeg, MLT and OpenFX
Nerilune fills a frame with the bright network of light that a rippling
water surface throws: rounded cells outlined by lines of varying width,
with bubbles where cells meet. The pattern can wobble and evolves over time.

This package holds the nerilune command, which renders frames and
sequences to PNG and OpenEXR files or to a pipe; the frei0r source plugin
for FFmpeg, melt, Kdenlive and Shotcut; and the OpenFX plug-in for OpenFX
hosts.")
if(TARGET nerilune_oiio)
  set(CPACK_DEBIAN_NERILUNE_PACKAGE_SUGGESTS nerilune-oiio)
  set(CPACK_DEBIAN_NERILUNE-OIIO_PACKAGE_NAME nerilune-oiio)
  set(CPACK_DEBIAN_NERILUNE-OIIO_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_NERILUNE-OIIO_PACKAGE_DEPENDS "nerilune (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_NERILUNE-OIIO_DESCRIPTION "TIFF, JPEG, WebP and DPX output for the nerilune command
Nerilune fills a frame with the bright network of light that a rippling
water surface throws.

This package adds the plug-in with which the nerilune command writes
TIFF, JPEG, WebP and DPX files through OpenImageIO.")
endif()

include(CPack)
cpack_add_component_group(nerilune)
cpack_add_component(Unspecified GROUP nerilune)
cpack_add_component(frei0r GROUP nerilune)
cpack_add_component(ofx GROUP nerilune)
if(TARGET nerilune_oiio)
  cpack_add_component_group(nerilune-oiio)
  cpack_add_component(oiio GROUP nerilune-oiio)
endif()
