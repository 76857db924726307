# Stand-ins for programs outside the system. Every tests/standins/<name>_standin.cpp becomes the
# program <name> in ${QV_STANDIN_DIR}, so a test can put that folder first on PATH.
file(GLOB standin_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/standins/*_standin.cpp")
set(QV_STANDIN_TARGETS "")
foreach(src IN LISTS standin_sources)
  get_filename_component(file "${src}" NAME_WE)
  string(REGEX REPLACE "_standin$" "" program "${file}")
  add_executable(standin_${program} "${src}")
  target_include_directories(standin_${program} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
  set_target_properties(standin_${program} PROPERTIES
    OUTPUT_NAME "${program}"
    RUNTIME_OUTPUT_DIRECTORY "${QV_STANDIN_DIR}")
  list(APPEND QV_STANDIN_TARGETS standin_${program})
endforeach()
if(QV_STANDIN_TARGETS)
  add_custom_target(standins ALL DEPENDS ${QV_STANDIN_TARGETS})
else()
  add_custom_target(standins ALL)
endif()

# Stand-in identity client plug-in modules (shared libraries).
include("${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module.cmake")
