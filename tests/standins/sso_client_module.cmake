# Stand-in identity client plug-in modules (shared libraries, not programs), built from
# sso_client_module.cpp into ${QV_STANDIN_MODULE_DIR}; the control interface is described at the
# top of the source. Variants for the failure roads:
#   libQvxSSOClientStandin.so              the normal module
#   libQvxSSOClientStandinNoFactory.so     exports no GetSSOClientFactory
#   libQvxSSOClientStandinNullFactory.so   GetSSOClientFactory answers null
#   libQvxSSOClientStandinNullClient.so    GetSSOClient answers null
#   libQvxSSOClientStandinNotALibrary.so   a text file, not a library
#   libQvxSSOClientStandinDependency.so    needs libQvxSSOClientStandinDep.so, found beside it
#                                          through its RPATH of $ORIGIN (and nowhere else)
#   libQvxSSOClientStandinLibFolder.so     needs libQvxSSOClientStandinDep.so, found through its RUNPATH
#                                          of $ORIGIN/../lib
#   planted/libQvxSSOClientStandinDep.so   the dependency, noting in the loads journal that it ran
#   libQvxSSOClientStandinImpostor.so      the normal module, but it calls itself (SONAME) by the
#                                          path of the usual installation's module
# The modules link the SDK (they read and fill ProductConfig through its exported operations), so
# they are built after it. They carry no folder of the build tree to search: the SDK they need is
# the one already loaded in the process that loads them, and the SDK checks every folder a module
# searches for libraries.
set(QV_STANDIN_MODULE_DIR "${CMAKE_BINARY_DIR}/standins/modules")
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
    SKIP_BUILD_RPATH ON
    LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
  add_dependencies(standins ${name})
endforeach()

add_library(QvxSSOClientStandinDep SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module_dependency.cpp")
set_target_properties(QvxSSOClientStandinDep PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
add_library(QvxSSOClientStandinDependency SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module.cpp")
target_link_libraries(QvxSSOClientStandinDependency PRIVATE QvxIdentitySDK QvxSSOClientStandinDep
                                                            Threads::Threads)
target_compile_definitions(QvxSSOClientStandinDependency PRIVATE QV_STANDIN_DEPENDENCY)
# Only $ORIGIN, in the build tree too: a copy finds the dependency beside itself or not at all.
# (The SDK it needs is the one already loaded in the process.)
set_target_properties(QvxSSOClientStandinDependency PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "\$ORIGIN"
  LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
add_dependencies(standins QvxSSOClientStandinDep QvxSSOClientStandinDependency)

# The dependency as another user would plant it (same name, in a folder of its own): its
# constructor notes that it ran.
add_library(QvxSSOClientStandinDepPlanted SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module_dependency.cpp")
target_compile_definitions(QvxSSOClientStandinDepPlanted PRIVATE QV_STANDIN_PLANTED)
set_target_properties(QvxSSOClientStandinDepPlanted PROPERTIES
  OUTPUT_NAME QvxSSOClientStandinDep
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}/planted")
# A module that looks for its dependency in "lib" beside its own folder ($ORIGIN/../lib).
add_library(QvxSSOClientStandinLibFolder SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module.cpp")
target_link_libraries(QvxSSOClientStandinLibFolder PRIVATE QvxIdentitySDK QvxSSOClientStandinDep
                                                           Threads::Threads)
target_compile_definitions(QvxSSOClientStandinLibFolder PRIVATE QV_STANDIN_DEPENDENCY)
set_target_properties(QvxSSOClientStandinLibFolder PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "\$ORIGIN/../lib"
  LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
add_dependencies(standins QvxSSOClientStandinDepPlanted QvxSSOClientStandinLibFolder)

add_library(QvxSSOClientStandinImpostor SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/sso_client_module.cpp")
target_link_libraries(QvxSSOClientStandinImpostor PRIVATE QvxIdentitySDK Threads::Threads)
target_link_options(QvxSSOClientStandinImpostor PRIVATE
  "LINKER:-soname,/opt/Quorvex/QvxIdentityManager/Plugins/2.0/libQvxSSOClient.so")
set_target_properties(QvxSSOClientStandinImpostor PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  SKIP_BUILD_RPATH ON
  NO_SONAME ON
  LIBRARY_OUTPUT_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
add_dependencies(standins QvxSSOClientStandinImpostor)

file(MAKE_DIRECTORY "${QV_STANDIN_MODULE_DIR}")
file(WRITE "${QV_STANDIN_MODULE_DIR}/libQvxSSOClientStandinNotALibrary.so"
     "This is a text file in the place of a plug-in module.\n")
