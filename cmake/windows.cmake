# Windows-only parts of the build (MinGW-w64 cross build, see
# cmake/mingw-w64-x86_64.cmake): the module's resources and exports, the
# Windows user-interface libraries of the About box, and the Windows
# command (nerilune.exe) that the Wine tests drive.
enable_language(RC)

# The About dialog uses user32, gdi32 and shell32.
target_link_libraries(nerilune_ui PUBLIC user32 gdi32 shell32)

# ---- the property list, from the same generator as the Linux build ----------
# The generator runs on the build machine, so it is compiled with the
# build machine's own compiler.
find_program(NERILUNE_NATIVE_CXX NAMES c++ g++ clang++ REQUIRED)
set(NERILUNE_RES_DIR ${CMAKE_BINARY_DIR}/resources)
set(NERILUNE_PIPL_TOOL ${NERILUNE_RES_DIR}/write_property_list_native)
set(NERILUNE_PIPL_FILE ${NERILUNE_RES_DIR}/Nerilune.pipl)
file(MAKE_DIRECTORY ${NERILUNE_RES_DIR})
add_custom_command(OUTPUT ${NERILUNE_PIPL_TOOL}
  COMMAND ${NERILUNE_NATIVE_CXX} -std=c++20 -O2 -I${CMAKE_SOURCE_DIR}
    "-DNERILUNE_WEB_ADDRESS=\"${NERILUNE_WEB_ADDRESS}\""
    "-DNERILUNE_WEB_DISPLAY=\"${NERILUNE_WEB_DISPLAY}\""
    ${CMAKE_SOURCE_DIR}/effect/resources/write_property_list.cpp
    ${CMAKE_SOURCE_DIR}/effect/entry/property_list.cpp -o ${NERILUNE_PIPL_TOOL}
  DEPENDS ${CMAKE_SOURCE_DIR}/effect/resources/write_property_list.cpp
    ${CMAKE_SOURCE_DIR}/effect/entry/property_list.cpp ${CMAKE_SOURCE_DIR}/effect/entry/property_list.h
    ${CMAKE_SOURCE_DIR}/effect/entry/effect_identity.h
  COMMENT "Building the native property-list generator"
  VERBATIM)
add_custom_command(OUTPUT ${NERILUNE_PIPL_FILE}
  COMMAND ${NERILUNE_PIPL_TOOL} ${NERILUNE_PIPL_FILE}
  DEPENDS ${NERILUNE_PIPL_TOOL}
  COMMENT "Writing the property list"
  VERBATIM)
add_custom_target(nerilune_pipl DEPENDS ${NERILUNE_PIPL_FILE})

# What the resource script takes from the build: the web address as the
# About dialog shows it, and where the property-list bytes are.
file(CONFIGURE OUTPUT ${NERILUNE_RES_DIR}/nerilune_rc_config.h CONTENT
"// Written by the build for effect/resources/nerilune.rc.
#define NERILUNE_WEB_DISPLAY_TEXT \"${NERILUNE_WEB_DISPLAY}\"
#define NERILUNE_PIPL_FILE \"${NERILUNE_PIPL_FILE}\"
")

# ---- the module: resources and exactly two undecorated exports -------------------
if(TARGET Nerilune)
  target_sources(Nerilune PRIVATE ${CMAKE_SOURCE_DIR}/effect/resources/nerilune.rc)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/effect/resources/nerilune.rc TARGET_DIRECTORY Nerilune PROPERTIES
    INCLUDE_DIRECTORIES "${NERILUNE_RES_DIR}"
    OBJECT_DEPENDS "${NERILUNE_PIPL_FILE};${NERILUNE_RES_DIR}/nerilune_rc_config.h;${CMAKE_SOURCE_DIR}/effect/resources/resource_ids.h")
  add_dependencies(Nerilune nerilune_pipl)
  # No "lib" prefix, no import library: the host loads the module by path.
  set_target_properties(Nerilune PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX "")
endif()

# GoogleTest is not cross-built: the Windows binaries are tested under Wine
# from the Linux build (scripts/wine_tests.sh).
set(NERILUNE_BUILD_TESTS OFF CACHE BOOL "Build the tests" FORCE)

# ---- a Windows-side check of the About box's arithmetic -------------------------
# (run under Wine by scripts/wine_tests.sh: our MulDiv and colour words
# against the real ones)
add_executable(about_layout_wincheck ${CMAKE_SOURCE_DIR}/tests/effect/ui/win/about_layout_wincheck.cpp)
target_link_libraries(about_layout_wincheck PRIVATE nerilune_ui)

# `cmake --install` of the cross build: the module as After Effects wants it
# (copy Nerilune.aex into After Effects' Plug-ins folder on Windows) and the
# Windows host, both in bin/.
if(TARGET Nerilune)
  install(TARGETS Nerilune LIBRARY DESTINATION bin RUNTIME DESTINATION bin)
endif()
