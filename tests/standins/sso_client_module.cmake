# Stand-in identity client plug-in modules (shared libraries, not programs), built from
# sso_client_module.cpp into ${QV_STANDIN_MODULE_DIR}; the control interface is described at the
# top of the source. Variants for the failure roads:
#   libQvxSSOClientStandin.so              the normal module
#   libQvxSSOClientStandinNoFactory.so     exports no GetSSOClientFactory
#   libQvxSSOClientStandinNullFactory.so   GetSSOClientFactory answers null
#   libQvxSSOClientStandinNullClient.so    GetSSOClient answers null
#   libQvxSSOClientStandinNotALibrary.so   a text file, not a library
# The modules link the SDK (they read and fill ProductConfig through its exported operations), so
# they exist only where the SDK is built.
set(QV_STANDIN_MODULE_DIR "${CMAKE_BINARY_DIR}/standins/modules")
if(TARGET QvxIdentitySDK)
  set(QV_SSO_MODULE_VARIANTS
      "QvxSSOClientStandin\;"
      "QvxSSOClientStandinNoFactory\;QV_STANDIN_NO_FACTORY"
      "QvxSSOClientStandinNullFactory\;QV_STANDIN_NULL_FACTORY"
      "QvxSSOClientStandinNullClient\;QV_STANDIN_NULL_CLIENT")
  foreach(variant IN LISTS QV_SSO_MODULE_VARIANTS)
    list(GET variant 0 name)
    list(GET variant 1 define)
    add_library(${name} SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module.cpp")
    target_link_libraries(${name} PRIVATE QvxIdentitySDK Threads::Threads)
    if(define)
      target_compile_definitions(${name} PRIVATE ${define})
    endif()
    set_target_properties(${name} PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
    add_dependencies(standins ${name})
  endforeach()
  file(MAKE_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
  file(WRITE "${QV_STANDIN_MODULE_DIR}/libQvxSSOClientStandinNotALibrary.so"
       "This is a text file in the place of a plug-in module.\n")
endif()
