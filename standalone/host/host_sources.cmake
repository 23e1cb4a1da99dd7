# The emulated host's sources, in one list for the Linux library
# (standalone/CMakeLists.txt) and the Windows host (standalone/win).
set(NERILUNE_HOST_CORE_SOURCES)
foreach(name host host_callbacks host_suites trap_slots module_loader output_world layer_image param_delivery
             param_store property_list registration worker_pool host_time)
  list(APPEND NERILUNE_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
endforeach()
# Parameter text belongs with the host: the frei0r plugin reads its values
# through it too.
list(APPEND NERILUNE_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../params/param_text.cpp)
# So are the command's conversions of the effect's pixels into samples: the
# OpenFX plug-in hands its host exactly the samples the command's files hold.
list(APPEND NERILUNE_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../output/sample_conversion.cpp)
