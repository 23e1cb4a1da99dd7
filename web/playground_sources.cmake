# The sources of the playground's in-process host, shared by the native
# parameter-list tool (web/CMakeLists.txt) and the WebAssembly module
# (web/wasm/CMakeLists.txt). Sets, from NERILUNE_ROOT (the repository):
#   NERILUNE_SESSION_SOURCES  the host that drives the effect in-process
#   NERILUNE_WASM_SOURCES     what the WebAssembly module adds to it
#
# The host reuses the emulated host's and the command's own pieces, so that
# values, times and parameter files mean exactly what they mean to
# `nerilune render`. They are found by name anywhere below emulated_host/ and
# command/, so that moving them between those folders does not break this
# build.
file(GLOB_RECURSE _nerilune_reused_sources CONFIGURE_DEPENDS
  ${NERILUNE_ROOT}/emulated_host/*.cpp ${NERILUNE_ROOT}/command/*.cpp)

# nerilune_command_sources(OUT name...): the one file NAME.cpp of each name.
function(nerilune_command_sources out)
  set(found)
  foreach(name ${ARGN})
    set(matches ${_nerilune_reused_sources})
    list(FILTER matches INCLUDE REGEX "/${name}\\.cpp$")
    list(LENGTH matches count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "the playground needs exactly one ${name}.cpp below emulated_host/ or command/, found: ${matches}")
    endif()
    list(APPEND found ${matches})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Values as the host stores, delivers and writes them; the output world.
nerilune_command_sources(_nerilune_session_reused param_store param_delivery param_text output_world
  pixel_memory)
set(NERILUNE_SESSION_SOURCES ${_nerilune_session_reused}
  ${NERILUNE_ROOT}/effect/entry/module_entry.cpp
  ${NERILUNE_ROOT}/web/src/effect_session.cpp
  ${NERILUNE_ROOT}/web/src/session_callbacks.cpp
  ${NERILUNE_ROOT}/web/src/json_text.cpp
  ${NERILUNE_ROOT}/web/src/param_manifest.cpp)

# Parameter files, the frame clock of --time and the loop of --loop.
nerilune_command_sources(_nerilune_wasm_reused param_file frame_clock loop_timing)
set(NERILUNE_WASM_SOURCES ${_nerilune_wasm_reused}
  ${NERILUNE_ROOT}/web/src/frame_time.cpp
  ${NERILUNE_ROOT}/web/src/param_text_block.cpp
  ${NERILUNE_ROOT}/web/src/render_command_line.cpp
  ${NERILUNE_ROOT}/web/src/settings_json.cpp
  ${NERILUNE_ROOT}/web/src/wasm_exports.cpp
  ${NERILUNE_ROOT}/web/src/wasm_heap.cpp
  ${NERILUNE_ROOT}/web/src/stack_protector.cpp)
