# The identity wrapper plug-in: unit tests of its value types, and tests that drive the built
# plug-in through the desktop SDK host stand-in against stand-in identity SDK libraries.
# Stand-in identity SDK libraries, each built as <variant>/libQvxIdentitySDK.so.
set(QV_IDSDK_STANDIN_ROOT "${CMAKE_BINARY_DIR}/standins/idsdk")
set(QV_IDSDK_STANDIN_TARGETS "")
function(qv_idsdk_standin variant)
  set(target idsdk_standin_${variant})
  add_library(${target} SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/qvxidentitysdk_standinlib.cpp")
  # The identity SDK's own C header gives the records and the functions' types.
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/QvxIdentitySDK/include")
  target_compile_definitions(${target} PRIVATE STANDIN_TAG="${variant}" ${ARGN})
  # Unique symbols would keep the library loaded after dlclose; the tests watch it go.
  target_compile_options(${target} PRIVATE -fno-gnu-unique)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME QvxIdentitySDK
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY "${QV_IDSDK_STANDIN_ROOT}/${variant}")
  set(QV_IDSDK_STANDIN_TARGETS ${QV_IDSDK_STANDIN_TARGETS} ${target} PARENT_SCOPE)
endfunction()
qv_idsdk_standin(full)
qv_idsdk_standin(noserver STANDIN_WITHOUT_SET_SERVER)
qv_idsdk_standin(v2 STANDIN_VERSION="2.0.0.0")
qv_idsdk_standin(v2b STANDIN_VERSION="2.0.0.0")
qv_idsdk_standin(v3 STANDIN_VERSION="3.0.0.0")
# A build that needs a library of its own, found beside it through its RUNPATH of $ORIGIN only.
qv_idsdk_standin(withdep STANDIN_WITH_DEPENDENCY)
target_link_libraries(idsdk_standin_withdep PRIVATE QvxSSOClientStandinDep)
set_target_properties(idsdk_standin_withdep PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN")
list(APPEND QV_IDSDK_STANDIN_TARGETS QvxSSOClientStandinDep QvxSSOClientStandinDepPlanted)
# A build with RPATH (not RUNPATH) of $ORIGIN that needs a library of the system's, libxml2.so.2,
# which has no RUNPATH: the loader looks libxml2's own needs up in the SDK's folder first. The need
# as another user would plant it there is plantedsystem/liblzma.so.5.
qv_idsdk_standin(withsystem)
target_link_libraries(idsdk_standin_withsystem PRIVATE "-Wl,--no-as-needed,-l:libxml2.so.2,--as-needed")
target_link_options(idsdk_standin_withsystem PRIVATE "LINKER:--disable-new-dtags")
set_target_properties(idsdk_standin_withsystem PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN")
add_library(idsdk_standin_planted_system_need SHARED
            "${CMAKE_CURRENT_SOURCE_DIR}/standins/planted_system_need_standinlib.cpp")
set_target_properties(idsdk_standin_planted_system_need PROPERTIES
  OUTPUT_NAME lzma
  SUFFIX ".so.5"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${QV_IDSDK_STANDIN_ROOT}/plantedsystem")
list(APPEND QV_IDSDK_STANDIN_TARGETS idsdk_standin_planted_system_need)
# The same with a need of libpulse.so.0, whose own RUNPATH gives the loader libpulsecommon, which has
# no RUNPATH: the loader looks its needs up in the SDK's folder first. The need as another user
# would plant it there is plantedpulse/libsndfile.so.1.
qv_idsdk_standin(withpulse)
target_link_libraries(idsdk_standin_withpulse PRIVATE "-Wl,--no-as-needed,-l:libpulse.so.0,--as-needed")
target_link_options(idsdk_standin_withpulse PRIVATE "LINKER:--disable-new-dtags")
set_target_properties(idsdk_standin_withpulse PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "\$ORIGIN")
add_library(idsdk_standin_planted_pulse_need SHARED
            "${CMAKE_CURRENT_SOURCE_DIR}/standins/planted_system_need_standinlib.cpp")
target_compile_definitions(idsdk_standin_planted_pulse_need PRIVATE QV_PLANTED_SNDFILE)
set_target_properties(idsdk_standin_planted_pulse_need PROPERTIES
  OUTPUT_NAME sndfile
  SUFFIX ".so.1"
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${QV_IDSDK_STANDIN_ROOT}/plantedpulse")
list(APPEND QV_IDSDK_STANDIN_TARGETS idsdk_standin_planted_pulse_need)
# A library whose constructor leaves a mark: what a racer would try to slip in.
add_library(idsdk_standin_constructor SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/constructor_marker_standinlib.cpp")
set_target_properties(idsdk_standin_constructor PROPERTIES
  OUTPUT_NAME QvxIdentitySDK
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${QV_IDSDK_STANDIN_ROOT}/constructor")
list(APPEND QV_IDSDK_STANDIN_TARGETS idsdk_standin_constructor)

# A stand-in plug-in for the host-side sender, with answers from the environment.
add_library(wexaplugin_standin SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/wexaplugin_standinlib.cpp")
set_target_properties(wexaplugin_standin PROPERTIES
  OUTPUT_NAME WexaPluginStandin
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/standins/wexaplugin")
target_compile_options(wexaplugin_standin PRIVATE -fno-gnu-unique)

# A host component with a log function of its own, unloaded again while the plug-in stays.
add_library(hostcomponent_standin SHARED "${CMAKE_CURRENT_SOURCE_DIR}/standins/hostcomponent_standinlib.cpp")
set_target_properties(hostcomponent_standin PROPERTIES
  OUTPUT_NAME WexaHostComponentStandin
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/standins/hostcomponent")
target_compile_options(hostcomponent_standin PRIVATE -fno-gnu-unique)

add_library(idwrappertest STATIC "${CMAKE_CURRENT_SOURCE_DIR}/wexasdk/identitywrapper/plugin_host.cpp")
target_link_libraries(idwrappertest PUBLIC qvtestsupport)
target_include_directories(idwrappertest PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/wexasdk/identitywrapper")
qv_test_definitions(idwrappertest PRIVATE
  QV_WEXAHOST_PROGRAM="${QV_STANDIN_DIR}/wexahost"
  QV_WRAPPER_PLUGIN="$<TARGET_FILE:WexaSDKIdentityWrapper>"
  QV_IDSDK_STANDIN_ROOT="${QV_IDSDK_STANDIN_ROOT}")

qv_add_tests(wexasdk/identitywrapper
    TESTS json_value_test
          library_message_sender_test
          loader_cache_test
          plugin_lifecycle_test
          plugin_login_test
          plugin_messages_test
          plugin_paths_test
          plugin_places_test
          trusted_library_test
          wexa_string_test
    LIBS wexaidentitywrapper idwrappertest
    DEPENDS WexaSDKIdentityWrapper wexaplugin_standin hostcomponent_standin ${QV_IDSDK_STANDIN_TARGETS}
    DEFINES QV_WRAPPER_PLUGIN="$<TARGET_FILE:WexaSDKIdentityWrapper>"
            QV_STANDIN_PLUGIN="$<TARGET_FILE:wexaplugin_standin>"
            QV_HOST_COMPONENT="$<TARGET_FILE:hostcomponent_standin>"
            QV_IDSDK_STANDIN_ROOT="${QV_IDSDK_STANDIN_ROOT}"
            QV_STANDIN_MODULE_DIR="${QV_STANDIN_MODULE_DIR}")

# The whole chain through the real identity SDK and its stand-in client plug-in module.
qv_add_tests(wexasdk/identitywrapper/chain
    TESTS full_chain_test
    LIBS idwrappertest
    DEPENDS WexaSDKIdentityWrapper QvxIdentitySDK QvxSSOClientStandin
    DEFINES QV_REAL_IDSDK="$<TARGET_FILE:QvxIdentitySDK>"
            QV_STANDIN_MODULE_DIR="${QV_STANDIN_MODULE_DIR}")
