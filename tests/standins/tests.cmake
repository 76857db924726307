# Stand-ins for programs outside the system. Each listed tests/standins/<name>_standin.cpp becomes
# the program <name> in ${QV_STANDIN_DIR}, so a test can put that folder first on PATH.
set(QV_STANDIN_PROGRAMS WEXAClientService installer lsb_release proc_probe signal_counter wexahost zenity)
set(QV_STANDIN_TARGETS "")
foreach(program IN LISTS QV_STANDIN_PROGRAMS)
  add_executable(standin_${program} "${CMAKE_CURRENT_SOURCE_DIR}/standins/${program}_standin.cpp")
  target_include_directories(standin_${program} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
  set_target_properties(standin_${program} PROPERTIES
    OUTPUT_NAME "${program}"
    RUNTIME_OUTPUT_DIRECTORY "${QV_STANDIN_DIR}")
  list(APPEND QV_STANDIN_TARGETS standin_${program})
endforeach()
add_custom_target(standins ALL DEPENDS ${QV_STANDIN_TARGETS})

# Stand-in identity client plug-in modules (shared libraries).
include("${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module.cmake")
