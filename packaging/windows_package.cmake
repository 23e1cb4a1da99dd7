# The Windows packages, from the MinGW-w64 cross build (scripts/package,
# or `cmake --build build/windows --target nerilune_windows_packages`):
#   packages/Nerilune-<version>-win64-setup.exe  an NSIS installer: Nerilune.aex
#       into the plug-in folder After Effects shares with the other Adobe
#       hosts, the OpenFX bundle into the OpenFX folder, an uninstaller
#       listed under Add/Remove Programs; /S installs and uninstalls silently;
#   packages/Nerilune-<version>-win64.zip  the same files with a read-me, for
#       those who copy them by hand.
# Both are made from one staged folder, so they cannot hold different files.
# nerilune.exe is left out: this build of it is the Wine tests' host, which
# writes raw frame dumps, not pictures.
if(NOT TARGET Nerilune OR NOT TARGET nerilune_ofx)
  return()
endif()

set(NERILUNE_WIN_NAME Nerilune-${PROJECT_VERSION}-win64)
set(NERILUNE_WIN_STAGE ${CMAKE_CURRENT_BINARY_DIR}/${NERILUNE_WIN_NAME})
set(NERILUNE_WIN_PACKAGES ${CMAKE_BINARY_DIR}/packages)
set(NERILUNE_WIN_ZIP ${NERILUNE_WIN_PACKAGES}/${NERILUNE_WIN_NAME}.zip)
set(NERILUNE_WIN_INSTALLER ${NERILUNE_WIN_PACKAGES}/${NERILUNE_WIN_NAME}-setup.exe)
set(NERILUNE_WIN_README ${CMAKE_CURRENT_SOURCE_DIR}/windows/read-me.txt.in)
set(NERILUNE_WIN_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/windows/nerilune.nsi)
set(NERILUNE_WIN_BUNDLE ${CMAKE_BINARY_DIR}/Nerilune.ofx.bundle)

configure_file(${NERILUNE_WIN_README} ${CMAKE_CURRENT_BINARY_DIR}/read-me.txt @ONLY NEWLINE_STYLE CRLF)
# The staged folder: made anew each time, so that nothing left from an
# earlier build ends up in a package. The icon is the one the plug-in's
# build writes into its bundle.
add_custom_command(OUTPUT ${NERILUNE_WIN_STAGE}.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${NERILUNE_WIN_STAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NERILUNE_WIN_STAGE}/Nerilune.ofx.bundle/Contents/Win64
    ${NERILUNE_WIN_STAGE}/Nerilune.ofx.bundle/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Nerilune> ${CMAKE_CURRENT_BINARY_DIR}/read-me.txt
    ${NERILUNE_WIN_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:nerilune_ofx> ${NERILUNE_WIN_STAGE}/Nerilune.ofx.bundle/Contents/Win64
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${NERILUNE_WIN_BUNDLE}/Contents/Resources
    ${NERILUNE_WIN_STAGE}/Nerilune.ofx.bundle/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E touch ${NERILUNE_WIN_STAGE}.stamp
  DEPENDS Nerilune nerilune_ofx ${CMAKE_CURRENT_BINARY_DIR}/read-me.txt
  COMMENT "Staging the Windows files" VERBATIM)

# The zip, by CMake itself: its top folder is the staged folder's name.
add_custom_command(OUTPUT ${NERILUNE_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${NERILUNE_WIN_PACKAGES}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${NERILUNE_WIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${NERILUNE_WIN_ZIP} --format=zip ${NERILUNE_WIN_NAME}
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  DEPENDS ${NERILUNE_WIN_STAGE}.stamp
  COMMENT "Zipping ${NERILUNE_WIN_NAME}.zip" VERBATIM)
set(NERILUNE_WIN_OUTPUTS ${NERILUNE_WIN_ZIP})

# The installer, by Debian's makensis (nsis, with the test packages of
# scripts/setup.sh), from the staged folder (-NOCD: the script's File
# commands name files relative to it). The version and the names come from
# here, so the script has no version of its own.
find_program(NERILUNE_MAKENSIS makensis)
if(NERILUNE_MAKENSIS)
  add_custom_command(OUTPUT ${NERILUNE_WIN_INSTALLER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${NERILUNE_WIN_PACKAGES}
    COMMAND ${NERILUNE_MAKENSIS} -V2 -NOCD -DVERSION=${PROJECT_VERSION} -DOUTFILE=${NERILUNE_WIN_INSTALLER}
      -DWEB_ADDRESS=${NERILUNE_WEB_ADDRESS} ${NERILUNE_WIN_SCRIPT}
    WORKING_DIRECTORY ${NERILUNE_WIN_STAGE}
    DEPENDS ${NERILUNE_WIN_STAGE}.stamp ${NERILUNE_WIN_SCRIPT}
    COMMENT "Making ${NERILUNE_WIN_NAME}-setup.exe with NSIS" VERBATIM)
  list(APPEND NERILUNE_WIN_OUTPUTS ${NERILUNE_WIN_INSTALLER})
else()
  message(STATUS "makensis not found: no Windows installer (scripts/setup.sh installs nsis with the test packages)")
endif()
add_custom_target(nerilune_windows_packages DEPENDS ${NERILUNE_WIN_OUTPUTS})
